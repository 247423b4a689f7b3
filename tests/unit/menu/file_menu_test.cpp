// The file menu on lists made by the test: moves, wraps, pages, the scroll
// bar, the search prefix, marks and clicks.
#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;

constexpr int kBottom = 24;

class FileMenu : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    platform::dos_init("D=" + tmp.path(), tmp.path());
  }
  // A list of `n` GIF entries "F000.GIF", ... with directories where asked.
  void make_list(int n, std::vector<int> directories = {}) {
    menu::files = {};
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.GIF", i);
      menu::add_list_entry(name, menu::flags::kGif);
    }
    for (int d : directories) menu::files.file_list[static_cast<size_t>(d)].flags = 0x10;
    menu::files.file_count = n;
  }
  void make_named(std::vector<std::pair<std::string, uint8_t>> entries) {
    menu::files = {};
    for (auto& [name, type] : entries) menu::add_list_entry(name, type);
    menu::files.file_count = static_cast<int>(entries.size());
  }
  // Runs the menu with the script; its answer (-3 when the process ended).
  int menu_with(const std::string& keys) {
    script(keys);
    int answer = -3;
    int status = run([&] { answer = menu::file_menu(menu::files.file_count); });
    if (status != -1) return -3;
    return answer;
  }
  int current() const { return menu::files.current_entry; }
  // Cells of a row as code page 437 bytes.
  std::string cells(int column, int row, int n) const {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(char_at(column + i, row));
    return out;
  }
  uint8_t flags_of(int i) const { return menu::files.file_list[static_cast<size_t>(i)].flags; }
  TempDir tmp;
};

TEST_F(FileMenu, FirstPageFrameAndCount) {
  make_list(7, {0});
  menu::files.file_list[0].name = "..";
  EXPECT_EQ(menu_with("Esc"), -1);
  EXPECT_EQ(cells(36, 0, 7), "[ D:\\ ]");
  EXPECT_EQ(cells(3, kBottom, 21), "[File Count:       7]");
  EXPECT_EQ(attr_at(4, kBottom), textui::color(textui::MAIN_TEXT));
  EXPECT_EQ(attr_at(3, kBottom), textui::color(textui::WIN_TEXT));
  EXPECT_EQ(cells(1, 1, 14), "..            ");
  EXPECT_EQ(attr_at(1, 1), textui::color(textui::DIR_TEXT));
  EXPECT_EQ(attr_at(1, 2), textui::color(textui::list_role(image::ImageKind::gif)));
  EXPECT_EQ(char_at(28, kBottom), 0xC4);  // no scroll bar
}

TEST_F(FileMenu, MovesAndWraps) {
  struct Case {
    int entries;
    std::string keys;
    int expected;
  } cases[] = {
      {30, "Down Down Esc", 2},
      {30, "Up Esc", 29},  // wraps to the last entry
      {30, "Down Down Down Down Down Down Down Down Down Down Right Esc", 0},  // 33 wraps
      {30, "Right End Esc", 0},       // past the last, partly filled column
      {30, "Right Down End Esc", 0},  // 23 + 22 = 45 is past 29
      {60, "Right Right Down Home Esc", 46},
      {60, "Right Left Left Esc", 59},  // -23 wraps to the last
      {200, "PgDn Esc", 115},
      {200, "PgDn PgDn Esc", 0},  // 230 wraps
      {200, "PgUp Esc", 199},
      {200, "Ctrl-Right Ctrl-Left Esc", 0},
      {200, "Ctrl-PgDn Esc", 199},
      {200, "PgDn Ctrl-PgUp Esc", 0},
  };
  for (const Case& c : cases) {
    make_list(c.entries);
    EXPECT_EQ(menu_with(c.keys), -1) << c.keys;
    EXPECT_EQ(current(), c.expected) << c.entries << ": " << c.keys;
  }
}

TEST_F(FileMenu, SecondPageAndTheThumb) {
  make_list(200);
  EXPECT_EQ(menu_with("PgDn Down Down Down Down Down Esc"), -1);
  EXPECT_EQ(current(), 120);
  // Entry 120: second page, list column 0, row 5.
  EXPECT_EQ(cells(1, 6, 8), "F120.GIF");
  EXPECT_EQ(cells(1, 1, 8), "F115.GIF");
  EXPECT_EQ(char_at(27, kBottom), 0x11);
  EXPECT_EQ(char_at(78, kBottom), 0x10);
  EXPECT_EQ(char_at(58, kBottom), 0xFE);
  EXPECT_EQ(char_at(57, kBottom), 0xB1);
  EXPECT_EQ(attr_at(58, kBottom), textui::color(textui::WIN_TEXT));
}

TEST_F(FileMenu, SearchPrefix) {
  auto list = [this] { make_named({{"..", 0x10}, {"A.GIF", 1}, {"SUB", 0x10}, {"SUN.GIF", 1}}); };
  struct Case {
    std::string keys;
    int expected;
  } cases[] = {
      {"'s' 'u' Esc", 2},
      {"'s' 'u' 'n' Esc", 3},
      {"'s' 'u' 'x' Esc", 2},
      {"'s' 'u' 'x' 'n' Esc", 2},  // the prefix was emptied: "N" finds nothing
      {"Down '.' Esc", 1},
      {"'S' Down 'u' Esc", 3},  // a move empties the prefix
      {"'a' Esc", 1},
  };
  for (const Case& c : cases) {
    list();
    EXPECT_EQ(menu_with(c.keys), -1) << c.keys;
    EXPECT_EQ(current(), c.expected) << c.keys;
  }
}

TEST_F(FileMenu, SpaceDelAndAltT) {
  make_named({{"..", 0x10}, {"a.gif", 1}, {"b.bmp", 2}, {"c.jpg", 8}});
  EXPECT_EQ(menu_with("Space Space Del Esc"), -3);  // the mark brings the confirmation; script ends
  EXPECT_EQ(flags_of(0), 0x10);                     // a directory takes no mark
  EXPECT_EQ(flags_of(1), 0x21);
  EXPECT_EQ(flags_of(2), 0x42);
  EXPECT_EQ(current(), 3);
  EXPECT_EQ(attr_at(1, 2), textui::color(textui::SEL_TEXT));
  EXPECT_EQ(attr_at(1, 3), textui::color(textui::DEL_TEXT));
  EXPECT_NE(screen_text().find("Delete tagged files?"), std::string::npos);

  make_named({{"..", 0x10}, {"a.gif", 1}, {"b.bmp", 2}});
  EXPECT_EQ(menu_with("Down Del Up Del Up Alt-T Esc"), -1);
  EXPECT_EQ(flags_of(0), 0x10);
  EXPECT_EQ(flags_of(1), 0x21);  // marked, selected, unmarked
  EXPECT_EQ(flags_of(2), 0x22);
}

TEST_F(FileMenu, BarOnAMarkedEntry) {
  make_named({{"a.gif", 1}, {"b.gif", 1}});
  script("Del Up");
  EXPECT_EQ(run([] { menu::file_menu(2); }), 124);
  EXPECT_EQ(attr_at(1, 1), textui::color(textui::HIGH_DEL_TEXT));
  EXPECT_EQ(attr_at(1, 2), textui::color(textui::list_role(image::ImageKind::gif)));
}

TEST_F(FileMenu, EnterOnADirectoryAnswersItsIndex) {
  make_named({{"..", 0x10}, {"ALPHA.GIF", 1}, {"Beta", 0x10}, {"Bz.gif", 1}});
  EXPECT_EQ(menu_with("'b' Enter"), 2);
  EXPECT_EQ(menu_with("'b' 'E' Enter"), 2);
}

TEST_F(FileMenu, ClicksOnTheList) {
  make_list(60, {0, 25, 47});
  // Screen column 17 is list column 1, screen row 3 list row 2: entry 25.
  EXPECT_EQ(menu_with("click:17,3"), 25);
  // Column 16 still belongs to list column 0; row 1 is entry 0.
  EXPECT_EQ(menu_with("click:16,1"), 0);
  EXPECT_EQ(menu_with("click:33,2"), 47);
  // The top frame line and cells past the last entry hit nothing.
  EXPECT_EQ(menu_with("click:5,0 click:70,20 Esc"), -1);
  EXPECT_EQ(current(), 0);
}

TEST_F(FileMenu, ClicksOnTheBottomLine) {
  struct Case {
    std::string keys;
    int expected;
  } cases[] = {
      {"Right Right click:40,24 Esc", 23},  // the track: one column left
      {"click:60,24 Esc", 23},              // one column right
      {"click:54,24 Esc", 0},               // the cell between: nothing
      {"click:78,24 Esc", 115},             // the right arrow: a page on
      {"PgDn click:27,24 Esc", 0},          // the left arrow: a page back
      {"Down click:10,24 Esc", 1},          // the count: nothing
  };
  for (const Case& c : cases) {
    make_list(200);
    EXPECT_EQ(menu_with(c.keys), -1) << c.keys;
    EXPECT_EQ(current(), c.expected) << c.keys;
  }
}

// A right click opens the modes menu at once, over the list; the list comes
// back as it was and the menu goes on, Tab (no command of its own) first.
TEST_F(FileMenu, RightClickOpensTheModesMenu) {
  make_list(3);
  TempDir dumps;
  display::displayState.currentMode = 2;
  settings::set_auto_fit(true);
  script("rclick:3,3 Esc Down Esc", dumps.path());
  int answer = -3;
  EXPECT_EQ(run([&] { answer = menu::file_menu(menu::files.file_count); }), -1);
  EXPECT_EQ(answer, -1);
  const std::string modes = dumps.read("0002.txt");  // the second wait: the modes menu's
  EXPECT_NE(modes.find(" Modes "), std::string::npos) << modes;
  EXPECT_EQ(dumps.read("0003.txt"), dumps.read("0001.txt"));
  EXPECT_EQ(display::displayState.currentMode, 2);  // left with Esc
  EXPECT_FALSE(settings::settings.autoFit);         // the modes menu turns it off
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(input::take_keystrokes(), 4u) << "Esc, Tab, Down, Esc";
}

TEST_F(FileMenu, AltDChangesTheDrive) {
  TempDir other;
  platform::dos_init("D=" + tmp.path() + ";E=" + other.path(), tmp.path());
  make_list(5);
  EXPECT_EQ(menu_with("Alt-D Esc Esc"), -1);  // no drive chosen
  EXPECT_EQ(platform::dos_current_drive(), 3);
  EXPECT_EQ(menu_with("Alt-D Right Enter"), -2);
  EXPECT_EQ(platform::dos_current_drive(), 4);
}

TEST_F(FileMenu, TogglesOfSettings) {
  make_list(3);
  bool fit = settings::settings.autoFit, two = settings::settings.twoPassQuantize;
  EXPECT_EQ(menu_with("Alt-S Alt-Q Alt-C Esc"), -1);
  EXPECT_EQ(settings::settings.autoFit, !fit);
  EXPECT_EQ(settings::settings.twoPassQuantize, !two);
  EXPECT_EQ(current(), 0);
}

TEST_F(FileMenu, HostileNamesStayGlyphs) {
  make_named({{"\x1B]0;pwned\x07.gif", 1},
              {"\x9B"
               "31m.gif",
               1}});
  EXPECT_EQ(menu_with("Esc"), -1);
  // Control characters are cells of their glyphs (ESC an arrow, BEL a
  // bullet), as on every other screen; a byte that is no UTF-8 shows "?".
  EXPECT_EQ(cells(1, 1, 14), "\x1B]0;pwned\x07.gif");
  EXPECT_EQ(cells(1, 2, 14), "?31m.gif      ");
}

TEST_F(FileMenu, ACountOfAMillionShowsWhole) {
  struct Case {
    int count;
    const char* field;  // from the opening bracket on
  };
  for (Case c : {Case{7, "[File Count:       7]"}, Case{999'999, "[File Count:  999999]"},
                 Case{1'000'000, "[File Count:  1000000]\xC4"}}) {
    SCOPED_TRACE(c.count);
    make_list(c.count);
    EXPECT_EQ(menu_with("Esc"), -1);
    // The field widens into the frame; the scroll bar's arrow at column 27 stays.
    EXPECT_EQ(cells(3, kBottom, static_cast<int>(std::string(c.field).size())), c.field);
    if (c.count > 115) {
      EXPECT_EQ(char_at(27, kBottom), 0x11);
    }
  }
}

}  // namespace
