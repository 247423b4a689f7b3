// The swap file on the real program: it goes to TEMP, else TMPDIR, else
// /tmp, counts the free space of the file system that holds it, and a write
// that fails ends the image with a read status instead of wrong rows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

// A machine whose conventional memory cannot hold the picture and that has
// neither XMS nor EMS: the picture can only go to the swap file.
constexpr const char* kSwapOnly = "conv=200K,xms=0,ems=0";

std::string picture() {
  testsupport::GifFile file;
  file.screenWidth = 640;
  file.screenHeight = 480;
  file.globalPalette = testsupport::grey_palette(256);
  testsupport::GifImage image;
  image.width = 640;
  image.height = 480;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) image.pixels.push_back(uint8_t(x + y));
  file.images.push_back(image);
  testsupport::Bytes bytes = testsupport::encode_gif(file);
  return {bytes.begin(), bytes.end()};
}

std::string dos_form(std::string host) {
  for (char& c : host)
    if (c == '/') c = '\\';
  return "C:" + host;
}

bool any_graphics(const RunResult& r) {
  for (const Dump& d : r.dumps)
    if (d.graphics) return true;
  return false;
}

const Dump* find_dump(const RunResult& r, const std::string& text) {
  for (const Dump& d : r.dumps)
    if (d.text.find(text) != std::string::npos) return &d;
  return nullptr;
}

TEST(SwapE2E, TheSwapFileGoesToTempElseTmpdirNeverTheImagesFolder) {
  TempDir dir, temp, tmpdir;
  dir.write("big.gif", picture());
  struct Case {
    std::string temp, tmpdir, where;
  };
  for (const Case& c : {Case{temp.path(), tmpdir.path(), temp.path()},
                        Case{"", tmpdir.path(), tmpdir.path()}, Case{"", "", "/tmp"}}) {
    SCOPED_TRACE(c.where);
    RunOptions o;
    o.input = "Down Enter Esc Space Esc";  // option I: the read status names the place
    o.args = {"-i"};
    o.cwd = dir.path();
    o.env = {{"SKIMMO_MACHINE", kSwapOnly}, {"TEMP", c.temp}, {"TMPDIR", c.tmpdir}};
    RunResult r = skimmo_test::run_skimmo(o);
    ASSERT_EQ(r.status, 0) << r.err;
    const Dump* decoding = find_dump(r, "De-compressing image to temporary file:  ");
    ASSERT_NE(decoding, nullptr);
    EXPECT_NE(decoding->text.find("temporary file:  " + dos_form(c.where) + "\\"),
              std::string::npos)
        << decoding->row(0);
    EXPECT_TRUE(any_graphics(r));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator{}),
              1)
        << "nothing is left in the image's folder";
  }
}

// The row of a text dump that holds `text`, or -1.
int row_of(const Dump& d, const std::string& text) {
  for (int row = 0; row < 25; ++row)
    if (d.row(row).find(text) != std::string::npos) return row;
  return -1;
}

TEST(SwapE2E, ALongSwapPathShowsFromItsThirtyNinthCharacterOn) {
  TempDir dir, temp;
  dir.write("big.gif", picture());
  temp.mkdir("a-place-for-the-swap-file");
  const std::string line = "De-compressing image to temporary file:  ";
  const std::string long_place = temp.file("a-place-for-the-swap-file");
  ASSERT_GT(dos_form(long_place).size(), 38u);
  int status_row[2] = {-1, -1};
  int i = 0;
  for (const std::string& place : {temp.path(), long_place}) {
    SCOPED_TRACE(place);
    RunOptions o;
    o.input = "Down Enter Esc Space Esc";
    o.args = {"-i"};
    o.cwd = dir.path();
    o.env = {{"SKIMMO_MACHINE", kSwapOnly}, {"TEMP", place}};
    RunResult r = skimmo_test::run_skimmo(o);
    ASSERT_EQ(r.status, 0) << r.err;
    const Dump* status = find_dump(r, "Image Read Status:");
    ASSERT_NE(status, nullptr);
    // The swap file has no name on disk: the line shows its place.
    const std::string path = dos_form(place) + "\\";
    ASSERT_TRUE(path.size() < 38 || path.size() > 38) << "one case short, one long";
    const std::string shown = path.size() < 38 ? path : path.substr(38);
    EXPECT_EQ(status->row(0).rfind(line + shown, 0), 0u) << status->row(0);
    EXPECT_EQ(status->row(0).find_first_not_of(' ', line.size() + shown.size()), std::string::npos)
        << status->row(0);
    EXPECT_EQ(status->row(1).rfind("Image:", 0), 0u) << status->row(1);
    status_row[i++] = row_of(*status, "Image Read Status:");
  }
  EXPECT_EQ(status_row[0], status_row[1]) << "the heading keeps its row";
}

TEST(SwapE2E, ASmallFileSystemForTheSwapFileIsCountedAsItIs) {
  skimmo_test::TmpfsMount fs(128);
  if (!fs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  TempDir dir;
  dir.write("big.gif", picture());
  RunOptions o;
  o.input = "Down Enter Space Esc";
  o.cwd = dir.path();
  o.env = {{"SKIMMO_MACHINE", kSwapOnly}, {"TEMP", fs.path()}};
  RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;
  // 128 KB cannot take the 300 KB picture: no swap file, and the read
  // status says so instead of showing rows that never reached the disk.
  const Dump* status = find_dump(r, "Image Read Status:");
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("Insufficient Memory"), std::string::npos) << status->text;
  EXPECT_NE(status->text.find("VMS available:     128 kbytes"), std::string::npos) << status->text;
  EXPECT_FALSE(any_graphics(r));
}

TEST(SwapE2E, AFailingWriteOfTheSwapFileEndsTheImageWithItsReadStatus) {
  TempDir dir, temp, dumps, home;
  dir.write("big.gif", picture());
  // The host refuses the swap file's writes past 100,000 bytes (a file-size
  // limit), after the free space has been found sufficient.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    rlimit limit{100'000, 100'000};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    setenv("SKIMMO_HOST", "headless", 1);
    setenv("SKIMMO_INPUT", "Down Enter Space Esc", 1);
    setenv("SKIMMO_HOME", home.path().c_str(), 1);
    setenv("SKIMMO_DUMP", dumps.path().c_str(), 1);
    setenv("SKIMMO_MACHINE", kSwapOnly, 1);
    setenv("TEMP", temp.path().c_str(), 1);
    unsetenv("DISPLAY");
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(SKIMMO_BINARY, SKIMMO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  bool read_status = false, graphics = false;
  for (const auto& e : std::filesystem::directory_iterator(dumps.path())) {
    if (e.path().extension() == ".png") graphics = true;
    if (e.path().extension() != ".txt") continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("Image Read Status:") != std::string::npos) {
      read_status = true;
      EXPECT_NE(text.str().find("Insufficient Memory"), std::string::npos) << text.str();
      EXPECT_EQ(text.str().find("Read Ok"), std::string::npos);
    }
  }
  EXPECT_TRUE(read_status);
  EXPECT_FALSE(graphics) << "rows that were never stored were shown";
}

}  // namespace
