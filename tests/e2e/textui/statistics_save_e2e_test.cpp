// The statistics file on the real program: a save is whole or not made,
// whatever stops it; a place that takes no file skips it without a word;
// counters at their limit wrap around.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"
#include "support/unprivileged.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

constexpr size_t kRecordBytes = 38;

// A 38-byte record with every 32-bit counter at `value` and 0 bytes.
std::string record_of(uint32_t value) {
  std::string r(kRecordBytes, '\0');
  for (size_t offset : {0, 4, 8, 12, 26, 30, 34})
    for (size_t i = 0; i < 4; ++i) r[offset + i] = static_cast<char>(value >> (8 * i));
  return r;
}

uint32_t field(const std::string& file, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(file[offset + i])) << (8 * i);
  return v;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

RunResult run_with_home(const std::string& home, const std::string& input) {
  TempDir cwd;
  RunOptions o;
  o.input = input;
  o.cwd = cwd.path();
  o.home = home;
  return skimmo_test::run_skimmo(o);
}

// The normal end of a run: exit status 0 and the statistics screen, no
// device-error prompt.
void expect_normal_end(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("A)bort"), std::string::npos) << r.err;
  ASSERT_FALSE(r.dumps.empty());
  EXPECT_NE(r.last().text.find("Statistics:"), std::string::npos) << r.last().text;
  EXPECT_NE(r.last().text.find("Total sessions:"), std::string::npos);
}

TEST(StatisticsSaveE2E, AKillDuringTheSaveLeavesTheOldRecordWhole) {
  TempDir home, cwd;
  const std::string old_record = record_of(5);
  home.write("SKIMMO.STC", old_record);
  // The program stops itself between writing the new record and putting it
  // in place; the test looks, then kills it there.
  pid_t pid = skimmo_test::start_skimmo({},
                                        {{"SKIMMO_INPUT", "Esc"},
                                         {"SKIMMO_HOME", home.path()},
                                         {"SKIMMO_STOP_AT", "statistics-save"}},
                                        cwd.path());
  ASSERT_TRUE(skimmo_test::wait_until_stopped(pid)) << "the run did not stop at the save";
  int status = 0;
  // The old record is untouched; the new one, written, has no name yet.
  EXPECT_EQ(home.read("SKIMMO.STC"), old_record);
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"SKIMMO.STC"});
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_EQ(home.read("SKIMMO.STC"), old_record);
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"SKIMMO.STC"});

  // The next run saves in full over it.
  RunResult r = run_with_home(home.path(), "Esc");
  expect_normal_end(r);
  std::string saved = home.read("SKIMMO.STC");
  ASSERT_EQ(saved.size(), kRecordBytes);
  EXPECT_EQ(field(saved, 0), 6u);
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"SKIMMO.STC"});
}

TEST(StatisticsSaveE2E, TheStagingNameAKillLeftIsRemovedAtTheStart) {
  // A run killed after naming its new record and before putting it in
  // place leaves it under the one staging name; the next start clears it.
  TempDir home;
  home.write("SKIMMO.STC", record_of(5));
  home.write("SKIMMO.STC.new", record_of(9));
  RunResult r = run_with_home(home.path(), "Esc");
  expect_normal_end(r);
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"SKIMMO.STC"});
  EXPECT_EQ(field(home.read("SKIMMO.STC"), 0), 6u) << "the old record counts, not the staged one";
}

TEST(StatisticsSaveE2E, SixtyKillsAtRandomMomentsLeaveNothingBesideTheRecord) {
  TempDir home, temp, cwd;
  home.write("SKIMMO.STC", record_of(5));
  // A picture that only the swap file can take, viewed again and again:
  // every tenth view saves the statistics.
  cwd.write("big.gif", testsupport::solid_gif_text(640, 480, 1, testsupport::grey_palette(256)));
  std::string input;
  for (int i = 0; i < 50; ++i) input += "Down Enter Esc Up ";
  input += "Esc";
  auto start_run = [&] {
    return skimmo_test::start_skimmo({},
                                     {{"SKIMMO_INPUT", input},
                                      {"SKIMMO_HOME", home.path()},
                                      {"TEMP", temp.path()},
                                      {"SKIMMO_MACHINE", "conv=200K,xms=0,ems=0"}},
                                     cwd.path());
  };
  // One whole run tells how long a run lives; the kills fall anywhere in it.
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(start_run(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto lifetime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  EXPECT_EQ(field(home.read("SKIMMO.STC"), 0), 6u);
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int64_t> moment(0, lifetime.count());
  for (int run = 0; run < 60; ++run) {
    pid_t pid = start_run();
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"SKIMMO.STC"});
  EXPECT_EQ(home.read("SKIMMO.STC").size(), kRecordBytes) << "every record is whole";
  EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST(StatisticsSaveE2E, AReadOnlyFileSystemSkipsTheSaveSilently) {
  skimmo_test::TmpfsMount fs(64);
  if (!fs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string old_record = record_of(5);
  {
    TempDir scratch;
    scratch.write("SKIMMO.STC", old_record);
    std::filesystem::copy_file(scratch.file("SKIMMO.STC"), fs.file("SKIMMO.STC"));
  }
  ASSERT_TRUE(fs.make_read_only());
  RunResult r = run_with_home(fs.path(), "Esc");
  expect_normal_end(r);
  EXPECT_NE(r.last().text.find("               6"), std::string::npos) << "this session counts";
  EXPECT_EQ(names_in(fs.path()), std::vector<std::string>{"SKIMMO.STC"});
  std::string kept;
  {
    int fd = open(fs.file("SKIMMO.STC").c_str(), O_RDONLY);
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    kept.assign(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  }
  EXPECT_EQ(kept, old_record);
}

TEST(StatisticsSaveE2E, AFullDiskKeepsTheOldRecord) {
  skimmo_test::TmpfsMount fs(16);
  if (!fs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string old_record = record_of(5);
  {
    int fd = open(fs.file("SKIMMO.STC").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, old_record.data(), old_record.size()), ssize_t(old_record.size()));
    close(fd);
  }
  fs.fill();
  RunResult r = run_with_home(fs.path(), "Esc");
  expect_normal_end(r);
  std::vector<std::string> names = names_in(fs.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SKIMMO.STC", "filler"})) << "no half-made file stays";
  TempDir none;
  std::filesystem::copy_file(fs.file("SKIMMO.STC"), none.file("copy"));
  EXPECT_EQ(none.read("copy"), old_record);
}

TEST(StatisticsSaveE2E, ADirectoryWithoutWritePermissionSkipsTheSaveSilently) {
  TempDir tree;
  tree.write("home/SKIMMO.STC", record_of(5));
  tree.mkdir("cwd");
  auto body = [&] {
    ASSERT_EQ(chmod(tree.file("home").c_str(), 0555), 0);
    ASSERT_EQ(chmod(tree.file("home/SKIMMO.STC").c_str(), 0444), 0);
    RunOptions o;
    o.input = "Esc";
    o.cwd = tree.file("cwd");
    o.home = tree.file("home");
    RunResult r = skimmo_test::run_skimmo(o);
    expect_normal_end(r);
    EXPECT_EQ(tree.read("home/SKIMMO.STC"), record_of(5));
    EXPECT_EQ(names_in(tree.file("home")), std::vector<std::string>{"SKIMMO.STC"});
    chmod(tree.file("home").c_str(), 0755);
  };
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tree.path(), body);
  else
    body();
}

TEST(StatisticsSaveE2E, CountersAtTheirLimitWrapAround) {
  TempDir home, cwd;
  home.write("SKIMMO.STC", record_of(0x7FFFFFFF));
  cwd.write("bad.gif", "not an image at all");
  // Keys, a failed read (an error), then Ctrl-Break (a fatal error): every
  // counter of the file passes its limit.
  RunOptions o;
  o.input = "Down Enter Space break";
  o.cwd = cwd.path();
  o.home = home.path();
  RunResult r = skimmo_test::run_skimmo(o);
  EXPECT_EQ(r.status, 3) << r.err;
  std::string saved = home.read("SKIMMO.STC");
  ASSERT_EQ(saved.size(), kRecordBytes);
  EXPECT_EQ(field(saved, 0), 0x80000000u);   // sessions
  EXPECT_EQ(field(saved, 8), 0x80000002u);   // keystrokes: Down, Enter, Space
  EXPECT_EQ(field(saved, 12), 0x7FFFFFFFu);  // images: none shown
  EXPECT_EQ(field(saved, 26), 0x80000001u);  // errors: the read and the break
  EXPECT_EQ(field(saved, 30), 0x80000000u);  // fatal errors: the break
}

}  // namespace
