// The About and Configuration views.
#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "platform/side_files.h"
#include "store/store.h"
#include "support/program_test.h"
#include "text_screen_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using namespace textui;

constexpr int kExhausted = 124;  // the status of a run whose script is used up

class ViewsTest : public textui_test::TextScreenTest {
 protected:
  std::string text_at(int column, int row, int length) const {
    std::string out;
    for (int col = column; col < column + length; ++col)
      out += static_cast<char>(char_at(col, row));
    return out;
  }
  // The characters on the screen from (column, row) are `expected`.
  void expect_text(int column, int row, const std::string& expected) const {
    EXPECT_EQ(text_at(column, row, static_cast<int>(expected.size())), expected)
        << "at column " << column << ", row " << row;
  }
  // Shows a view with no keys to read: it stands on the screen when the run ends.
  void show_standing(void (*view)()) {
    script("");
    EXPECT_EQ(run(view), kExhausted);
  }
  static std::string printed(const char* format, unsigned long value) {
    char text[80];
    std::snprintf(text, sizeof text, format, value);
    return text;
  }
};

TEST_F(ViewsTest, AboutViewLayout) {
  show_standing(show_about_view);
  EXPECT_EQ(char_at(16, 3), 0xDA);
  EXPECT_EQ(char_at(64, 21), 0xD9);
  expect_text(32, 3, "[ About View ]");
  EXPECT_EQ(attr_at(33, 3), color(TITLE_TEXT));
  expect_text(17, 4, "SKIMMO.EXE  Version 7.00");
  expect_text(17, 7, "Memory Available:  ");
  expect_text(17, 8,
              printed("XMS Available:  %lu kb", static_cast<uint32_t>(store::xms_available_kb())));
  expect_text(17, 10, "Virtual Memory Available:  ");
  // Every text is in ABOUT_TEXT, and nothing crosses the frame.
  for (int row : {4, 5, 7, 8, 9, 10, 12, 14, 15, 16, 18, 19, 20}) {
    EXPECT_NE(char_at(17, row), ' ') << row;
    EXPECT_EQ(attr_at(17, row), color(ABOUT_TEXT)) << row;
    EXPECT_EQ(char_at(64, row), 0xB3) << row;
  }
  for (int row : {6, 11, 13, 17}) EXPECT_EQ(char_at(17, row), ' ') << row;
}

TEST_F(ViewsTest, AboutViewShowsTheFreeMemory) {
  machine({.conv_cap = 600000, .ems_bytes = 0});
  show_standing(show_about_view);
  const std::string line = text_at(17, 7, 30);
  unsigned long shown = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "Memory Available:  %lu", &shown), 1) << line;
  // What the program holds (the saved screen among it) is not free.
  EXPECT_LT(shown, 600000u - 4000u);
  EXPECT_GT(shown, 590000u);
  expect_text(17, 9, "EMS Available:  0 kb");
}

TEST_F(ViewsTest, ConfigurationViewLayout) {
  geometry.initial_video_mode = 7;
  geometry.text_mode = 3;
  show_standing(show_configuration_view);
  EXPECT_EQ(char_at(10, 5), 0xDA);
  EXPECT_EQ(char_at(69, 21), 0xD9);
  expect_text(30, 5, "[  Configuration ]");
  expect_text(11, 6, "Program name:    ");
  expect_text(38, 6, "Originally:  SKIMMO  Version 7.00");
  expect_text(11, 7, "Initial video mode:     7  Current video mode:     3");
  expect_text(11, 8, "Current video width:   80  Current video height:  25");
  expect_text(11, 10, "Available memory:        ");
  // The list colours of the formats beyond the first four.
  expect_text(11, 12, "PNG_TEXT:            0x0B  WEBP_TEXT:           0x0C");
  expect_text(11, 13, "TIFF_TEXT:           0x03  HEIF_TEXT:           0x05");
  expect_text(11, 14, "AVIF_TEXT:           0x06  JXL_TEXT:            0x02");
  for (int row : {6, 7, 8, 10, 12, 13, 14}) EXPECT_EQ(attr_at(11, row), color(ABOUT_TEXT)) << row;
}

TEST_F(ViewsTest, ConfigurationViewShowsTheStartUpGeometry) {
  // The values found at start-up stand even after the text mode changed.
  geometry.screen_last_row = 49;
  geometry.text_mode = 64;
  geometry.startup_rows = 50;
  show_standing(show_configuration_view);
  // Placed by H = 49: top 49 / 2 - 7 = 17.
  EXPECT_EQ(char_at(10, 17), 0xDA);
  expect_text(11, 19, "Initial video mode:     3  Current video mode:    64");
  expect_text(11, 20, "Current video width:   80  Current video height:  50");
}

TEST_F(ViewsTest, VideoModesAreThoseOfTheStartUp) {
  machine({.start_mode = 7});
  display::video_startup();  // switches to the menu's text mode 3
  show_standing(show_configuration_view);
  expect_text(11, 7, "Initial video mode:     7  Current video mode:     3");
}

TEST_F(ViewsTest, ProgramNameIsTheNameStartedUnder) {
  platform::process_state.executable = "/usr/local/bin/skimmo";
  show_standing(show_configuration_view);
  expect_text(11, 6, "Program name:      skimmo");
}

TEST_F(ViewsTest, SideFilesAreShownWhereTheyAre) {
  platform::set_side_file_places(
      {.config_dir = "/home/me/.config/skimmo", .state_dir = "/home/me/.local/state/skimmo"});
  show_standing(show_configuration_view);
  expect_text(11, 16, "Colours:     /home/me/.config/skimmo/SKIMMO.CFG");
  expect_text(11, 17, "Statistics:  /home/me/.local/state/skimmo/SKIMMO.STC");
  expect_text(11, 18, "Driver:      /home/me/.config/skimmo/SKIMMO.DRV");
  // A path longer than the box shows its end; the frame stays whole.
  const std::string deep = "/very/deep/directory/below/which/the/side/files/are/kept";
  platform::set_side_file_places({.config_dir = deep, .state_dir = deep});
  show_standing(show_configuration_view);
  expect_text(11, 16, "Colours:     ...w/which/the/side/files/are/kept/SKIMMO.CFG");
  EXPECT_EQ(char_at(69, 16), 0xB3);
}

TEST_F(ViewsTest, AnyKeyClosesAndTheMenuReappearsExactly) {
  for (const char* key : {"Esc", "Enter", "'a'", "F2", "rclick:40,12"}) {
    for (void (*view)() : {show_about_view, show_configuration_view}) {
      fill_menu();
      const std::vector<uint8_t> before = grid();
      script(key);
      EXPECT_EQ(run(view), -1) << key;
      EXPECT_EQ(grid(), before) << key;
      EXPECT_FALSE(screen_saved());
    }
  }
}

TEST_F(ViewsTest, ALeftClickDoesNotOpenAnotherPopUp) {
  // A click is no key for the views: the run waits on and the view stands.
  fill_menu();
  script("click:40,12");
  EXPECT_EQ(run(show_about_view), kExhausted);
  expect_text(17, 4, "SKIMMO.EXE");
}

}  // namespace
