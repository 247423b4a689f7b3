// The real program against outside events: signals that end it, a command
// file that only loops, names that hold control characters or letters
// beyond ASCII, and a big directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/pty_runner.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::PtyRun;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

RunResult run_in(const std::string& cwd, const std::string& input,
                 std::vector<std::string> args = {}, int timeout_s = 120) {
  RunOptions o;
  o.input = input;
  o.cwd = cwd;
  o.args = std::move(args);
  o.timeout_s = timeout_s;
  return skimmo_test::run_skimmo(o);
}

const Dump* find_dump(const RunResult& r, const std::string& text) {
  for (const Dump& d : r.dumps)
    if (d.text.find(text) != std::string::npos) return &d;
  return nullptr;
}

TEST(SignalsE2E, EveryEndingSignalGoesThroughTheExitRoutine) {
  for (int sig : {SIGUSR1, SIGUSR2, SIGQUIT, SIGALRM}) {
    SCOPED_TRACE(sig);
    TempDir dir, home;
    dir.write("a.gif", "x");
    PtyRun run({}, {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", home.path()}}, dir.path());
    ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
    run.signal(sig);
    EXPECT_EQ(run.wait_exit(), 3);
    EXPECT_TRUE(run.echo_on());
    EXPECT_TRUE(run.canonical_on());
    EXPECT_TRUE(run.wait_for("Control-Break pressed.", 2000)) << run.output();
    // The statistics were saved on the way out.
    EXPECT_EQ(home.read("SKIMMO.STC").size(), 38u);
  }
}

TEST(SignalsE2E, AClosedStreamFailsItsWriteInsteadOfEndingTheRun) {
  TempDir dir, home;
  dir.write("a.gif", "x");
  // Standard error is a pipe nobody reads: the copy of the messages fails
  // and the run goes on to its normal end.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    dup2(pipe_fds[1], 1);
    setenv("SKIMMO_HOST", "headless", 1);
    setenv("SKIMMO_INPUT", "Esc", 1);
    setenv("SKIMMO_HOME", home.path().c_str(), 1);
    unsetenv("SKIMMO_DUMP");
    unsetenv("DISPLAY");
    signal(SIGPIPE, SIG_DFL);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(SKIMMO_BINARY, SKIMMO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(home.read("SKIMMO.STC").size(), 38u);
}

TEST(CommandFileE2E, AFileOfOnlyLoopsAndOptionsWaitsForItsKey) {
  TempDir dir;
  dir.write("LOOP.TXT", "-K\n# nothing to show\n-S\n-A\n");
  // Headless: the key ends the show at once, with code 0.
  RunResult r = run_in(dir.path(), "'x'", {"-cLOOP.TXT"}, 20);
  EXPECT_FALSE(r.timed_out) << "the show spun without end";
  EXPECT_EQ(r.status, 0) << r.err;
  // Without a key the script runs out while the show waits: it ends with it.
  r = run_in(dir.path(), "", {"-cLOOP.TXT"}, 20);
  EXPECT_FALSE(r.timed_out) << "the show spun without end";
  EXPECT_EQ(r.status, 124) << r.err;
  EXPECT_NE(r.err.find("input script exhausted"), std::string::npos);
  // In a terminal it waits for a key like any other screen.
  PtyRun run({"-cLOOP.TXT"}, {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", dir.path()}}, dir.path());
  usleep(300'000);
  run.type("x");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
}

TEST(NamesE2E, ControlCharactersInNamesShowAsGlyphsInATerminal) {
  TempDir dir, home;
  dir.write("a\ab\rc.gif", "not an image");
  PtyRun run({}, {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", home.path()}}, dir.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  run.type("\x1b[B\r");  // Down to the file, Enter: its read status
  // BEL as the bullet, CR as the note: the whole name, next to its label.
  ASSERT_TRUE(run.wait_for("a\u2022b\u266Ac.gif")) << run.output();
  ASSERT_TRUE(run.wait_for("Image Read Status:")) << run.output();
  run.type(" ");
  usleep(300'000);
  run.type("\x1b");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  EXPECT_EQ(run.output().find('\a'), std::string::npos) << "the terminal was rung";
  EXPECT_EQ(run.output().find("b\rc"), std::string::npos);
}

TEST(NamesE2E, ControlCharactersInNamesReachNoStreamOnTheHeadlessHost) {
  TempDir dir;
  dir.write("a\ab\rc.gif", "not an image");
  dir.write("SHOW.TXT", "A\aB.GIF\n");
  RunResult r = run_in(dir.path(), "Down Enter Space Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* status = find_dump(r, "Image Read Status:");
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("Image:               a\u2022b\u266Ac.gif"), std::string::npos)
      << status->text;
  // A command file's message names the missing file with glyphs too.
  r = run_in(dir.path(), "", {"-cSHOW.TXT"});
  EXPECT_NE(r.err.find("Error accessing file:  A\u2022B.GIF\n"), std::string::npos) << r.err;
  for (char c : r.err + r.out)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t')
        << "control character " << int(c) << " in the streams";
  EXPECT_EQ((r.err + r.out).find('\a'), std::string::npos);
}

TEST(NamesE2E, ANameLooksTheSameEverywhereAndTypeAheadReachesIt) {
  TempDir dir;
  dir.write("cafe.gif", "not an image");
  dir.write("caf\xc3\xa9.gif", "not an image");
  // "caf" puts the bar on cafe.gif; é (code page 437 82h) moves it on to
  // café.gif; Enter reads it.
  RunResult r = run_in(dir.path(), "'caf' 0x0082 Enter Space Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* status = find_dump(r, "Image Read Status:");
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("Image:               caf\xc3\xa9.gif"), std::string::npos)
      << status->text;
  EXPECT_NE(r.dumps.front().text.find("caf\xc3\xa9.gif"), std::string::npos) << "the list";
}

TEST(BigDirectoryE2E, FiveThousandEntriesAreListedSorted) {
  TempDir dir;
  // Names whose order mixes the scan's passes: GIF, BMP and JPG files and
  // directories come in one order, not pass after pass.
  const char* kinds[] = {".gif", ".bmp", ".jpg", ""};
  for (int i = 4999; i >= 0; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%04d%s", i, kinds[i % 4]);
    if (i % 4 == 3)
      dir.mkdir(name);
    else
      dir.write(name, "");
  }
  RunResult r = run_in(dir.path(), "Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump& first = r.dumps.front();
  EXPECT_NE(first.row(24).find("[File Count:    5001]"), std::string::npos) << first.row(24);
  // The first column: "..", then n0000 to n0021 in order.
  EXPECT_NE(first.row(1).find(".."), std::string::npos);
  for (int i = 0; i < 22; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%04d%s", i, kinds[i % 4]);
    EXPECT_EQ(first.row(i + 2).find(name), 3u) << first.row(i + 2);
  }
  // The last page ends with the last name.
  r = run_in(dir.path(), "Ctrl-PgDn Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump& last = r.dumps[r.dumps.size() - 2];
  EXPECT_NE(last.text.find("n4999"), std::string::npos);
}

}  // namespace
