// Deletion on the real program: the mark lands on the file the viewer shows,
// whatever screen showed it, and confirmed deletions remove the marked names
// of the very directory that was listed, whatever its name holds or what
// has since taken its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/gif_writer.h"
#include "support/pty_runner.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

// A small GIF that the viewer shows.
std::string small_gif() {
  return testsupport::solid_gif_text(16, 8, 1, testsupport::grey_palette(4));
}

RunResult run_in(const std::string& cwd, const std::string& input) {
  RunOptions o;
  o.input = input;
  o.cwd = cwd;
  return skimmo_test::run_skimmo(o);
}

const Dump* find_dump(const RunResult& r, const std::string& text) {
  for (const Dump& d : r.dumps)
    if (d.text.find(text) != std::string::npos) return &d;
  return nullptr;
}

TEST(DeleteE2e, DelInTheViewerMarksTheFileRecalledFromTheLastTen) {
  TempDir dir;
  dir.write("a.gif", small_gif());
  dir.write("b.gif", small_gif());
  // a.gif is viewed from the menu; the bar moves to b.gif; the Last Ten
  // window shows a.gif again, and Del in the viewer marks it, not b.gif.
  RunResult r = run_in(dir.path(), "Down Enter Esc Down Alt-L Enter Del Esc Esc Esc 'y'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(find_dump(r, "Delete tagged files?"), nullptr);
  EXPECT_FALSE(dir.exists("a.gif"));
  EXPECT_TRUE(dir.exists("b.gif"));
}

TEST(DeleteE2e, DelInTheViewerOfASelectionMarksTheFileShown) {
  TempDir dir;
  dir.write("a.gif", small_gif());
  dir.write("b.gif", small_gif());
  dir.write("c.gif", small_gif());
  // b.gif is selected (Space moves the bar on to c.gif) and viewed; Del
  // during its display marks b.gif, not the entry under the bar.
  RunResult r = run_in(dir.path(), "Down Down Space Enter Del Esc Esc 'y'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("a.gif"));
  EXPECT_FALSE(dir.exists("b.gif"));
  EXPECT_TRUE(dir.exists("c.gif"));
}

TEST(DeleteE2e, DirectoryNamesThatLookLikePathsAreEnteredAsThemselves) {
  // The type-ahead puts the bar on the directory; Enter lists it.
  struct Case {
    const char* directory;  // as the host spells it
    const char* typed;      // the search keys that reach it
    const char* namesake;   // what re-parsing its DOS text would reach instead
  };
  for (Case c : {Case{"q\\..\\..", "'q'", ".."}, Case{"sub\\y", "'sub\\'", "sub/y"}}) {
    SCOPED_TRACE(c.directory);
    TempDir top;
    top.mkdir("inner");
    top.write(std::string("inner/") + c.directory + "/inside.gif", "x");
    top.write(std::string("inner/") + c.directory + "/other.bmp", "x");
    top.write("inner/sub/y/wrong.gif", "x");
    top.write("inner/outside.gif", "x");
    top.write("outer.gif", "x");
    // In the directory: the bar to inside.gif, Del; Up to "..", Enter: the
    // confirmation deletes it and the same directory is listed again (the
    // pause after the answer keeps the ESC from stopping the deletion).
    RunResult r = run_in(top.file("inner"),
                         std::string(c.typed) + " Enter Down Del Up Up " + "Enter 'y' wait:1 Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(top.exists(std::string("inner/") + c.directory + "/inside.gif"));
    EXPECT_TRUE(top.exists(std::string("inner/") + c.directory + "/other.bmp"));
    EXPECT_TRUE(top.exists("inner/sub/y/wrong.gif"));
    EXPECT_TRUE(top.exists("inner/outside.gif"));
    EXPECT_TRUE(top.exists("outer.gif"));
    // Every listing after the Enter is the directory itself: first with
    // inside.gif, then, reloaded after the deletion, without it.
    const Dump* inside = find_dump(r, "inside.gif");
    ASSERT_NE(inside, nullptr);
    EXPECT_NE(inside->text.find("other.bmp"), std::string::npos);
    EXPECT_EQ(inside->text.find("wrong.gif"), std::string::npos);
    EXPECT_EQ(inside->text.find("outer.gif"), std::string::npos);
    const Dump& reloaded = r.dumps[r.dumps.size() - 2];
    EXPECT_NE(reloaded.text.find("other.bmp"), std::string::npos) << reloaded.text;
    EXPECT_EQ(reloaded.text.find("inside.gif"), std::string::npos);
    EXPECT_NE(reloaded.row(24).find("File Count:       2"), std::string::npos);
  }
}

TEST(DeleteE2e, ANameWithABackslashIsDeletedLikeAnyOther) {
  TempDir dir;
  dir.write("a\\b.gif", "x");
  dir.write("a/b.gif", "x");
  dir.write("c.gif", "x");
  // "..", "a", "a\b.gif", "c.gif": Del on the third entry.
  RunResult r = run_in(dir.path(), "Down Down Del Esc 'y'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("a\\b.gif"));
  EXPECT_TRUE(dir.exists("a/b.gif"));
  EXPECT_TRUE(dir.exists("c.gif"));
}

TEST(DeleteE2e, AListedDirectorySwappedForALinkLosesNothingOutsideIt) {
  TempDir top, elsewhere;
  top.write("listed/victim.gif", "x");
  top.write("listed/kept.gif", "x");
  elsewhere.write("victim.gif", "precious");
  skimmo_test::PtyRun run({}, {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", top.path()}},
                          top.file("listed"));
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  run.type("\x1b[B\x1b[B\x1b[3~");  // Down to victim.gif (after kept.gif), Del
  usleep(300'000);
  run.type("\x1b");  // ESC: the confirmation
  ASSERT_TRUE(run.wait_for("Delete tagged files?")) << run.output();
  // Between the listing and the answer the directory goes, and a link to
  // another directory with a file of the same name takes its path.
  ASSERT_EQ(std::rename(top.file("listed").c_str(), top.file("moved").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), top.file("listed").c_str()), 0);
  run.type("y");
  EXPECT_EQ(run.wait_exit(), 0) << run.output();
  EXPECT_EQ(elsewhere.read("victim.gif"), "precious");
  EXPECT_FALSE(top.exists("moved/victim.gif"));
  EXPECT_TRUE(top.exists("moved/kept.gif"));
}

TEST(DeleteE2e, AMarkedFileReplacedBeforeTheConfirmationIsKept) {
  TempDir dir, home;
  dir.write("a.gif", small_gif());
  dir.write("b.gif", small_gif());
  dir.write("c.gif", small_gif());
  // The program stops itself once the deletion is confirmed, before it
  // deletes; meanwhile b.gif is replaced and c.gif made again.
  // "..", a.gif, b.gif, c.gif: every file marked.
  pid_t pid = skimmo_test::start_skimmo({},
                                        {{"SKIMMO_INPUT", "Down Del Del Del Esc 'y'"},
                                         {"SKIMMO_HOME", home.path()},
                                         {"SKIMMO_STOP_AT", "delete-confirmed"}},
                                        dir.path());
  ASSERT_TRUE(skimmo_test::wait_until_stopped(pid)) << "the run did not stop before deleting";
  int status = 0;
  dir.write("new", "someone else's b");
  ASSERT_EQ(rename(dir.file("new").c_str(), dir.file("b.gif").c_str()), 0);
  ASSERT_EQ(unlink(dir.file("c.gif").c_str()), 0);
  dir.write("c.gif", "someone else's c");
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(dir.exists("a.gif"));
  EXPECT_EQ(dir.read("b.gif"), "someone else's b");
  EXPECT_EQ(dir.read("c.gif"), "someone else's c");
}

}  // namespace
