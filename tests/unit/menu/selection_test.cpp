// The delete confirmation and the viewing of selected files.
#include <unistd.h>

#include <cstdio>

#include "app/app.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;

// Four listed files stand on disk beside an unlisted A.GIF, whose name differs from a.gif only in
// case. Its loss would show a deletion that matched names without regard to case.
class Selection : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif", "A.GIF"}) tmp.write(name, "x");
    platform::dos_init("D=" + tmp.path(), tmp.path());
    menu::files = {};
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"})
      menu::add_list_entry(name, menu::flags::kGif);
    menu::files.file_count = 4;
  }
  // Delete marks go through set_delete_mark and not through the bare bit, because marking also
  // ties the entry to the file then on disk; the tests that replace files depend on it. Other bits
  // are simply added to the flags.
  void mark(std::initializer_list<int> indices, uint8_t bit = menu::flags::kDeleteMark) {
    for (int i : indices) {
      menu::FileEntry& listed = menu::files.file_list[static_cast<size_t>(i)];
      if (bit == menu::flags::kDeleteMark)
        menu::set_delete_mark(listed, true);
      else
        listed.flags |= bit;
    }
  }
  // Which of a, b, c, d are still on disk.
  std::string left() const {
    std::string out;
    // A.GIF is not part of the answer; tests that care about it ask for it by itself.
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"})
      if (tmp.exists(name)) out += name[0];
    return out;
  }
  bool shown = false;
  // Feeds the keys, expects the dialog to have closed by their end, and returns what
  // confirm_delete gave: whether a dialog was shown, not what was answered. A refusal with 'n'
  // gives true as well.
  bool confirm(const std::string& keys) {
    script(keys);
    EXPECT_EQ(run([&] { shown = menu::confirm_delete(4); }), -1) << keys;
    return shown;
  }
  TempDir tmp;
};

TEST_F(Selection, NoMarkNoDialog) {
  // The script is empty, so a dialog would be left waiting for a key and run would not give -1.
  EXPECT_FALSE(confirm(""));
  EXPECT_EQ(left(), "abcd");
}

TEST_F(Selection, AnswersOfTheConfirmation) {
  // The dialog starts on No: Space or Enter alone deletes nothing. One Tab, Shift-Tab, Left or
  // Right reaches Yes, and a second Tab is back on No. F3 changes nothing.
  struct Case {
    std::string keys;
    std::string left;
  } cases[] = {
      {"'y'", "ad"},
      {"'Y'", "ad"},
      {"Alt-Y", "ad"},
      {"Ctrl-Y", "ad"},
      {"'n'", "abcd"},
      {"Alt-N", "abcd"},
      {"Esc", "abcd"},
      {"Space", "abcd"},
      {"Enter", "abcd"},
      {"Tab Space", "ad"},
      {"Tab Tab Enter", "abcd"},
      {"Left Enter", "ad"},
      {"Shift-Tab Enter", "ad"},
      {"F3 Right Space", "ad"},
  };
  for (const Case& c : cases) {
    // An earlier case may have deleted b and c, so the files are written again. This must come
    // before mark, since a mark holds for the file that was there when it was given.
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) tmp.write(name, "x");
    for (auto& e : menu::files.file_list) e.flags = menu::flags::kGif;
    mark({1, 2});
    EXPECT_TRUE(confirm(c.keys)) << c.keys;
    EXPECT_EQ(left(), c.left) << c.keys;
    EXPECT_TRUE(tmp.exists("A.GIF")) << c.keys;
  }
}

TEST_F(Selection, DialogLayout) {
  mark({0});
  script("Tab");
  // The script ends with the dialog still open, hence 124, and the checks below read its last
  // drawing.
  EXPECT_EQ(run([] { menu::confirm_delete(4); }), 124);
  EXPECT_NE(row_text(10).find("Confirm"), std::string::npos);
  EXPECT_EQ(char_at(29, 10), 0xDA);
  // The frame spans rows 10 to 13, which leaves two rows inside: the question on 11 and the
  // answers on 12.
  EXPECT_EQ(char_at(50, 13), 0xD9);
  EXPECT_EQ(row_text(11).substr(0, 0), "");
  EXPECT_EQ(char_at(30, 11), 'D');
  EXPECT_EQ(attr_at(30, 11), textui::color(textui::MAIN_TEXT));
  // After Tab, Yes is the answer: highlighted, No plain; hot letters.
  EXPECT_EQ(attr_at(31, 12), textui::color(textui::HIGH_TEXT));
  EXPECT_EQ(attr_at(43, 12), textui::color(textui::MAIN_TEXT));
  EXPECT_EQ(char_at(32, 12), 'Y');
  // The hot letter keeps its own colour even inside the highlighted answer.
  EXPECT_EQ(attr_at(32, 12), textui::color(textui::HOT_TEXT));
  EXPECT_EQ(char_at(44, 12), 'N');
  EXPECT_EQ(attr_at(44, 12), textui::color(textui::HOT_TEXT));
}

TEST_F(Selection, AKeyDuringDeletionStopsIt) {
  mark({0, 1, 2, 3});
  // The first look finds no key (time passes), the second finds 'x'.
  EXPECT_TRUE(confirm("'y' wait:1 'x'"));
  // The keyboard is looked at before each file: the first look lets a.gif go, the second stops the
  // run before b.gif.
  EXPECT_EQ(left(), "bcd");
}

TEST_F(Selection, AVanishedFileDeletesNothingElse) {
  mark({0, 2});
  ASSERT_EQ(unlink(tmp.file("a.gif").c_str()), 0);
  EXPECT_TRUE(confirm("'y'"));
  // The test itself removed a; the dialog then still deleted c, so a file that is gone does not
  // end the run.
  EXPECT_EQ(left(), "bd");
  EXPECT_TRUE(tmp.exists("A.GIF"));  // a namesake of another case stays
}

TEST_F(Selection, AFileReplacedAfterItsMarkIsKept) {
  // All marks are given before the files are swapped; given afterwards, they would belong to the
  // new files.
  mark({0, 1, 2, 3});
  // b: another file renamed over it; c: removed and made again; d: a link
  // to a file put in its place. Only a, untouched, is the file marked.
  tmp.write("other", "new b");
  ASSERT_EQ(rename(tmp.file("other").c_str(), tmp.file("b.gif").c_str()), 0);
  ASSERT_EQ(unlink(tmp.file("c.gif").c_str()), 0);
  // A file system may give the new file the inode number of the one just removed, so the number
  // alone cannot tell the two apart.
  tmp.write("c.gif", "new c");
  ASSERT_EQ(unlink(tmp.file("d.gif").c_str()), 0);
  ASSERT_EQ(symlink(tmp.file("A.GIF").c_str(), tmp.file("d.gif").c_str()), 0);
  EXPECT_TRUE(confirm("'y'"));
  EXPECT_EQ(left(), "bcd");
  EXPECT_EQ(tmp.read("b.gif"), "new b");
  EXPECT_EQ(tmp.read("c.gif"), "new c");
  EXPECT_TRUE(tmp.exists("A.GIF"));
}

TEST_F(Selection, AMarkTakenOffAndGivenAgainSeesTheFileOfNow) {
  mark({1});
  menu::set_delete_mark(menu::files.file_list[1], false);
  tmp.write("other", "new b");
  ASSERT_EQ(rename(tmp.file("other").c_str(), tmp.file("b.gif").c_str()), 0);
  // The second mark is tied to the file now named b.gif, so this time the replacement is deleted.
  mark({1});
  EXPECT_TRUE(confirm("'y'"));
  EXPECT_EQ(left(), "acd");
}

TEST_F(Selection, DirectoriesAreNeverDeleted) {
  tmp.mkdir("sub");
  // The entry is pushed with its bits set directly, past set_delete_mark, so that the deletion
  // meets something that is both a directory and marked.
  menu::files.file_list.push_back({"sub", 0x10 | menu::flags::kDeleteMark});
  menu::files.file_count = 5;
  script("'y'");
  EXPECT_EQ(run([] { menu::confirm_delete(5); }), -1);
  EXPECT_TRUE(tmp.exists("sub"));
}

TEST_F(Selection, NothingSelectedReportsSo) {
  script("");
  bool none = false;
  EXPECT_EQ(run([&] { none = menu::view_selected(4); }), -1);
  EXPECT_TRUE(none);
  EXPECT_FALSE(settings::settings.randomMode);
}

TEST_F(Selection, SelectedFilesAreViewedInListOrder) {
  // The marks are bits without an order of their own: 3 is marked before 1, yet b.gif at index 1
  // is viewed first.
  mark({3, 1}, menu::flags::kSelected);
  script("");
  bool none = true;
  EXPECT_EQ(run([&] { none = menu::view_selected(4); }), -1);
  EXPECT_FALSE(none);
  EXPECT_FALSE(settings::settings.randomMode);
  // The Last Ten list serves as the record of what was viewed, and in which order. The files hold
  // only "x", but a failed decode is listed too.
  ASSERT_EQ(menu::lastTen.count, 2);
  EXPECT_EQ(menu::lastTen.names[0], "b.gif");
  EXPECT_EQ(menu::lastTen.names[1], "d.gif");
  // autoDeselect is on by default: the marks are gone.
  EXPECT_EQ(menu::files.file_list[1].flags, menu::flags::kGif);
  EXPECT_EQ(menu::files.file_list[3].flags, menu::flags::kGif);
}

TEST_F(Selection, AKeyBetweenFilesEndsTheRun) {
  // With the setting off the marks outlive the viewing, so entry 0 must still bear its bit at the
  // end.
  settings::settings.autoDeselect = false;
  mark({0, 1, 2}, menu::flags::kSelected);
  script("Space");
  bool none = true;
  EXPECT_EQ(run([&] { none = menu::view_selected(4); }), -1);
  EXPECT_FALSE(none);
  // The key is noticed after a.gif, before b.gif is begun, so one file is listed of the three
  // selected.
  EXPECT_EQ(menu::lastTen.count, 1);
  EXPECT_EQ(menu::files.file_list[0].flags, menu::flags::kGif | menu::flags::kSelected);
}

}  // namespace
