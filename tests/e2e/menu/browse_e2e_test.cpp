// The real program on the headless host (and once in a terminal): the file
// menu's listing, keys, marks and deletion, directories, drives and clicks.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/pty_runner.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

constexpr int kBottom = 24;

// The screen column at which `needle` starts in a UTF-8 row of a dump.
int glyph_column(const std::string& row, const std::string& needle) {
  size_t at = row.find(needle);
  if (at == std::string::npos) return -1;
  int column = 0;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
  return column;
}

class BrowseE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.gif", "B.BMP", "c.pcx", "D.jpg", "e.jpeg", ".x.gif"})
      dir.write(name, "not really an image");
    dir.mkdir("SUB");
    dir.mkdir(".hid");
    dir.write("SUB/inner.bmp", "x");
  }
  RunResult run(const std::string& input, std::vector<std::string> args = {},
                std::map<std::string, std::string> env = {}) {
    RunOptions o;
    o.input = input;
    o.cwd = dir.path();
    o.args = std::move(args);
    o.env = std::move(env);
    return skimmo_test::run_skimmo(o);
  }
  // The first dump whose text holds `text`.
  static const Dump* find_dump(const RunResult& r, const std::string& text) {
    for (const Dump& d : r.dumps)
      if (d.text.find(text) != std::string::npos) return &d;
    return nullptr;
  }
  TempDir dir;
};

TEST_F(BrowseE2e, ListingInOrderAndColours) {
  RunResult r = run("Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.dumps.empty());
  const Dump& d = r.dumps.front();
  const char* names[] = {"..", "a.gif", "B.BMP", "c.pcx", "D.jpg", "e.jpeg", "SUB"};
  // ".." under the bar, then the colours of the entry rule.
  const int colours[] = {0x4F, 0x0F, 0x0E, 0x0A, 0x0D, 0x0D, 0x09};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(d.row(i + 1).find(names[i]), 3u) << d.row(i + 1);  // after the 3-byte frame glyph
    EXPECT_EQ(d.attr_at(1, i + 1), colours[i]) << names[i];
  }
  EXPECT_EQ(d.row(8).find_first_not_of(" \xE2\x94\x82"), std::string::npos);
  EXPECT_NE(d.row(kBottom).find("[File Count:       7]"), std::string::npos);
  std::string title = dir.path();
  for (char& c : title)
    if (c == '/') c = '\\';
  EXPECT_NE(d.row(0).find("[ C:" + title + " ]"), std::string::npos) << d.row(0);
  EXPECT_EQ(r.out.find("Loading file names..."), 0u);
}

TEST_F(BrowseE2e, MarksAndTheConfirmation) {
  // Del on a.gif and c.pcx (Del moves down itself), Space on D.jpg.
  RunResult r = run("Down Del Down Del Space Esc 'y'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("a.gif"));
  EXPECT_TRUE(dir.exists("B.BMP"));
  EXPECT_FALSE(dir.exists("c.pcx"));
  EXPECT_TRUE(dir.exists("D.jpg"));
  EXPECT_TRUE(dir.exists(".x.gif"));
  const Dump* confirm = find_dump(r, "Delete tagged files?");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->attr_at(1, 2), 0x08);    // marked: DEL_TEXT
  EXPECT_EQ(confirm->attr_at(1, 5), 0x04);    // selected: SEL_TEXT
  EXPECT_EQ(confirm->attr_at(43, 12), 0x4F);  // No is the answer at first
}

TEST_F(BrowseE2e, NoAndEscDeleteNothing) {
  for (const std::string answer : {"'n'", "Esc", "Space", "Tab Tab Enter"}) {
    RunResult r = run("Down Del Esc " + answer);
    ASSERT_EQ(r.status, 0) << answer << r.err;
    EXPECT_TRUE(dir.exists("a.gif")) << answer;
  }
}

TEST_F(BrowseE2e, AKeyDuringDeletionStopsIt) {
  RunResult r = run("Down Del Del Del Esc 'y' wait:1 'x'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("a.gif"));
  EXPECT_TRUE(dir.exists("B.BMP"));
  EXPECT_TRUE(dir.exists("c.pcx"));
}

TEST_F(BrowseE2e, EnterADirectoryAndSelectAll) {
  RunResult r = run("Up Enter Alt-T Esc");  // Up wraps to the last entry, SUB
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* inside = find_dump(r, "\\SUB ]");
  ASSERT_NE(inside, nullptr);
  EXPECT_NE(inside->row(2).find("inner.bmp"), std::string::npos);
  EXPECT_NE(inside->row(kBottom).find("File Count:       2"), std::string::npos);
  const Dump& before_esc = r.dumps[r.dumps.size() - 2];
  ASSERT_NE(before_esc.text.find("\\SUB ]"), std::string::npos);
  EXPECT_EQ(before_esc.attr_at(1, 2), 0x04);  // inner.bmp selected by Alt-T
  EXPECT_EQ(before_esc.attr_at(1, 1), 0x4F);  // the bar on ".."
}

TEST_F(BrowseE2e, ClicksOnTheListAndTheBottomLine) {
  // Row 7 is SUB: a click enters it. In SUB, a click on the bottom line's
  // count does nothing; ESC ends.
  RunResult r = run("click:5,7 click:10,24 Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(find_dump(r, "\\SUB ]"), nullptr);
}

TEST_F(BrowseE2e, SearchPrefixMovesTheBar) {
  RunResult r = run("'s' 'u' Esc");
  ASSERT_EQ(r.status, 0);
  // The dump taken before ESC was read shows the bar on SUB.
  const Dump& before_esc = r.dumps[r.dumps.size() - 2];
  EXPECT_EQ(before_esc.attr_at(1, 7), 0x4F);
  EXPECT_EQ(before_esc.attr_at(1, 1), 0x09);
}

TEST(BrowseNamesE2e, TypeAheadFindsNamesOfEveryKindByTheirCells) {
  TempDir mixed;
  // Listed in byte order: "..", Zoo, été, 写z ("?z"), 🎉a ("?a"), a byte
  // that is not UTF-8 ("?1"); in the cells' order the last three come
  // first and backwards, but "?" finds the first of them in the list.
  for (const char* name : {"Zoo.gif", "\xC3\xA9t\xC3\xA9.gif",
                           "\xE5\x86\x99"
                           "z.gif",
                           "\xF0\x9F\x8E\x89"
                           "a.gif",
                           "\xFF"
                           "1.gif"})
    mixed.write(name, "");
  struct Case {
    const char* keys;
    int entry;  // where the bar stands before ESC
  } cases[] = {{"'?'", 3}, {"'?a'", 4}, {"'?1'", 5}, {"0x0082 't'", 2}, {"'z'", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    RunOptions o;
    o.cwd = mixed.path();
    o.input = std::string(c.keys) + " Esc";
    RunResult r = skimmo_test::run_skimmo(o);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.dumps.size(), 2u);
    const Dump& before_esc = r.dumps[r.dumps.size() - 2];
    for (int entry = 0; entry < 6; ++entry)
      EXPECT_EQ(before_esc.attr_at(1, entry + 1) == 0x4F, entry == c.entry) << entry;
  }
}

TEST_F(BrowseE2e, DrivesMenuAndAnEmptyDrive) {
  TempDir empty, pics;
  empty.write("readme.txt", "");
  pics.write("p.gif", "");
  RunResult r = run("Right Left 'e' Enter Alt-D Esc Esc", {"-pD:\\"},
                    {{"SKIMMO_DRIVES", "D=" + empty.path() + ";E=" + pics.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* none = find_dump(r, "No files found.  Select new drive.");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->row(0).find("No files found.  Select new drive."), 0u);
  EXPECT_NE(none->row(12).find("C: D: E:"), std::string::npos) << none->row(12);
  // D: is current and highlighted: letters from column 36, D at 39.
  EXPECT_EQ(none->attr_at(39, 12), 0x4F);
  EXPECT_EQ(none->attr_at(36, 12), 0x0F);
  const Dump* listed = find_dump(r, "[ E:\\ ]");
  ASSERT_NE(listed, nullptr);
  EXPECT_NE(listed->row(1).find("p.gif"), std::string::npos);
}

TEST(BrowsePagesE2e, MovesPagesWrapsAndTheThumb) {
  TempDir big;
  for (int i = 0; i < 198; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.GIF", i);
    big.write(name, "");
  }
  big.mkdir("sub");
  RunOptions o;
  o.cwd = big.file("sub");
  o.args = {"-p" + big.path()};  // "..", 198 files and "sub": 200 entries
  // PgDn: entry 115; five Downs: 120; then a click on the track goes one
  // column left (97); Up from entry 0 wraps to 199.
  o.input = "PgDn Down Down Down Down Down click:40,24 Ctrl-PgUp Up Esc";
  RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 11u);
  const Dump& at_120 = r.dumps[6];
  EXPECT_NE(at_120.row(kBottom).find("File Count:     200"), std::string::npos);
  EXPECT_NE(at_120.row(6).find("P119.GIF"), std::string::npos) << at_120.row(6);  // after ".."
  EXPECT_EQ(at_120.attr_at(1, 6), 0x4F);
  EXPECT_EQ(glyph_column(at_120.row(kBottom), "\xE2\x96\xA0"), 58);  // 28 + (5 * 49) / 8
  const Dump& after_click = r.dumps[7];
  EXPECT_NE(after_click.row(6).find("P096.GIF"), std::string::npos);  // entry 97: first page
  EXPECT_EQ(after_click.attr_at(64, 6), 0x4F);                        // column 4, row 5
  const Dump& wrapped = r.dumps[9];
  EXPECT_EQ(glyph_column(wrapped.row(16), "sub"), 48) << wrapped.row(16);
  EXPECT_EQ(wrapped.attr_at(48, 16), 0x4F);  // entry 199: second page, column 3, row 15
}

TEST_F(BrowseE2e, StartPathThatDoesNotExist) {
  RunResult r = run("Esc", {"-p" + dir.file("nowhere/deeper")});
  ASSERT_EQ(r.status, 0);
  std::string dos = dir.file("nowhere");
  for (char& c : dos)
    if (c == '/') c = '\\';
  EXPECT_NE(r.err.find("Error changing to directory:  " + dir.file("nowhere/deeper")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Trying:  " + dir.file("nowhere") +
                       "\nError changing to directory:  " + dir.file("nowhere") + "\n"),
            std::string::npos)
      << r.err;
}

TEST_F(BrowseE2e, TerminalShowsTheMenuAndIsGivenBack) {
  for (bool by_signal : {false, true}) {
    skimmo_test::PtyRun run({}, {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", dir.path()}}, dir.path());
    ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
    EXPECT_NE(run.output().find("e.jpeg"), std::string::npos);
    run.type("\x1b[B\x1bOP");  // Down, F1
    ASSERT_TRUE(run.wait_for("Help")) << run.output();
    if (by_signal) {
      run.signal(SIGTERM);
      EXPECT_EQ(run.wait_exit(), 3);
    } else {
      run.type("\x1b");  // leaves the help
      usleep(300'000);
      run.type("\x1b");  // ends the program
      EXPECT_EQ(run.wait_exit(), 0);
    }
    EXPECT_TRUE(run.echo_on());
    EXPECT_TRUE(run.canonical_on());
    EXPECT_NE(run.output().find("\x1b[?1049l"), std::string::npos);
  }
}

}  // namespace
