// Entering graphics modes, the mode choice for an image, the retrace wait.
#include <gtest/gtest.h>

#include "app/app.h"
#include "decode/decode.h"
#include "display/draw.h"
#include "display_support.h"
#include "support/program_test.h"

namespace {

using namespace display;
using display_test::enter_row;
using display_test::fill_mode_table;
using platform::video_state;

// Checks on a simulated video card how a row of the mode table becomes the current screen.
// Entering a row goes either through the built-in linear or banked routines or, when driverLoaded
// is set, through the functions in displayOps. The tests then look at the installed routines, the
// card's state, the screen size and the virtual time spent. Others cover the choice of a row for
// an image's size, the retrace wait and the return to text mode.
class Modes : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The table depends on what the card offers, so it is filled after the base has set up the
    // machine and again after a test calls machine with another profile.
    fill_mode_table();
  }
};

TEST_F(Modes, Row0InstallsTheLinearRoutinesAndClearsToTheBackground) {
  image::imageInfo.globalBackground = 0xC8;
  enter_row(0);
  EXPECT_EQ(displayOps.clearScreen, &clear_screen_linear);
  EXPECT_EQ(displayOps.putPixel, &put_pixel_linear);
  EXPECT_EQ(displayOps.drawRow, &draw_row_linear);
  EXPECT_EQ(displayOps.drawScaledRow, &draw_scaled_row_linear);
  EXPECT_TRUE(video_state.graphics);
  EXPECT_EQ(video_state.bios_mode, 0x13);
  EXPECT_EQ(displayState.screenWidth, 320);
  EXPECT_EQ(displayState.screenHeight, 200);
  EXPECT_EQ(video_state.vram[0], 0xC8);
  // The screen takes 320 * 200 = 64000 bytes, so 63999 is the last one cleared and byte 64000 must
  // keep its zero.
  EXPECT_EQ(video_state.vram[63999], 0xC8);
  EXPECT_EQ(video_state.vram[64000], 0);
}

TEST_F(Modes, VesaRowsInstallTheBankedRoutines) {
  platform::MachineProfile p;
  // The profile lists only VESA modes, so index 3 belongs to row 4.
  p.granularity_kb[3] = 4;  // 105h
  machine(p);
  fill_mode_table();
  for (int row = 1; row <= 5; ++row) {
    SCOPED_TRACE(row);
    enter_row(row);
    EXPECT_EQ(displayOps.drawRow, &draw_row_banked);
    EXPECT_EQ(displayOps.clearScreen, &clear_screen_banked);
    EXPECT_EQ(displayOps.drawScaledRow, &draw_scaled_row_banked);
    EXPECT_EQ(displayOps.putPixel, &put_pixel_banked);
    EXPECT_EQ(video_state.bios_mode, ModeTable[static_cast<size_t>(row)].setModeBX);
    EXPECT_EQ(displayState.screenWidth, ModeTable[static_cast<size_t>(row)].width);
    EXPECT_EQ(displayState.screenHeight, ModeTable[static_cast<size_t>(row)].height);
    // The factor is the number of granularity units in a 64 KB bank: 64 / 4 = 16 for row 4, and 1
    // for the others.
    EXPECT_EQ(displayState.activeBankFactor, row == 4 ? 16 : 1);
  }
}

TEST_F(Modes, ModeSetPausesAQuarterSecond) {
  int64_t before = platform::clock_ms();
  enter_row(2);
  EXPECT_GE(platform::clock_ms() - before, 250);
}

TEST_F(Modes, AHostWithNoMonitorToSettleShowsTheModeAtOnce) {
  monitor_settles(false);
  // One row with the linear routines and one with the banked.
  for (int16_t row : {0, 2}) {
    SCOPED_TRACE(row);
    // Back to text mode first, so that graphics being on below is due to this row and not to the
    // one before.
    platform::bios_set_video_mode(3);
    int64_t before = platform::clock_ms();
    enter_row(row);
    // Only the retrace wait's clock reads and the clear remain.
    EXPECT_LT(platform::clock_ms() - before, 50);
    EXPECT_TRUE(video_state.graphics);
    EXPECT_EQ(displayState.screenWidth, ModeTable[static_cast<size_t>(row)].width);
  }
}

TEST_F(Modes, ARowTheCardDoesNotOfferIsNeverEntered) {
  platform::MachineProfile p;
  // Index 1 is row 2, so row 3 is not offered. The fallback is row 0, not the nearest row the card
  // has.
  p.vesa_offered = {false, true, false, false, false};
  machine(p);
  fill_mode_table();
  enter_row(3);
  EXPECT_EQ(displayState.currentMode, 0);
  EXPECT_EQ(video_state.bios_mode, 0x13);
  EXPECT_EQ(displayState.screenWidth, 320);
}

// displayOps holds plain function pointers, so the fake driver functions below leave their
// arguments in these globals for the tests to read.
int16_t driver_rows_set = -1;
int16_t driver_clear_color = -1;
int16_t failing_set_mode(int16_t) {
  // Anything but 0 is a failure. The test enters row 4, so the 3 in the message is this result and
  // not the row number.
  return 3;
}
int16_t good_set_mode(int16_t row) {
  driver_rows_set = row;
  return 0;
}
void driver_clear(int16_t color) {
  driver_clear_color = color;
}

TEST_F(Modes, ADriverFailingItsModeSetIsReportedAndNothingChanges) {
  displayState.driverLoaded = true;
  displayOps.setMode = failing_set_mode;
  displayOps.clearScreen = driver_clear;
  // Globals outlive a test, so this is reset; if it is still -1 afterwards, the clear was not
  // called.
  driver_clear_color = -1;
  displayState.screenWidth = 640;
  displayState.screenHeight = 480;
  int64_t before = platform::clock_ms();
  enter_row(4);
  EXPECT_EQ(err_text(), "Error opening driver:  3\n");
  EXPECT_EQ(displayState.screenWidth, 640);
  EXPECT_EQ(displayState.screenHeight, 480);
  EXPECT_EQ(driver_clear_color, -1);
  // A mode that was not set needs no quarter second to settle.
  EXPECT_LT(platform::clock_ms() - before, 250);
}

TEST_F(Modes, ADriverSetsItsModeAndClears) {
  displayState.driverLoaded = true;
  displayOps.setMode = good_set_mode;
  displayOps.clearScreen = driver_clear;
  // A size unlike the built-in row's. The driver is given only a row number, so the screen size
  // has to come from the table.
  ModeTable[4].width = 1000;
  ModeTable[4].height = 700;
  image::imageInfo.globalBackground = 0xFF;
  enter_row(4);
  EXPECT_EQ(driver_rows_set, 4);
  EXPECT_EQ(displayState.screenWidth, 1000);
  EXPECT_EQ(displayState.screenHeight, 700);
  EXPECT_EQ(driver_clear_color, -1);   // the background byte, sign-extended
  EXPECT_FALSE(video_state.graphics);  // the built-in card was not touched
}

TEST_F(Modes, ChooseModeForImage) {
  struct Case {
    int16_t width, height;
    std::array<bool, 5> offered;  // 100h .. 107h
    int16_t start, chosen;
  };
  // The first available row that holds the image in both directions wins, and if none does, the
  // last available one. 800 x 600 fits row 3 exactly, while 801 x 600 needs row 4. 2000 x 1500
  // fits nowhere and gets row 5, or row 3 when rows 4 and 5 are not offered.
  const Case cases[] = {
      {640, 480, {false, true, false, true, false}, 0, 2},   // rows 0, 2, 4
      {640, 480, {true, false, false, false, false}, 0, 1},  // the last available row
      {100, 100, {true, true, true, true, true}, 5, 0},
      {2000, 1500, {true, true, true, true, true}, 0, 5},
      {2000, 1500, {true, true, true, false, false}, 0, 3},
      {800, 600, {true, true, true, true, true}, 0, 3},
      {801, 600, {true, true, true, true, true}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    platform::MachineProfile p;
    p.vesa_offered = c.offered;
    machine(p);
    fill_mode_table();
    image::imageInfo.width = c.width;
    image::imageInfo.height = c.height;
    // The starting mode must not influence the choice: the 100 x 100 image starts at 5 and still
    // gets row 0.
    displayState.currentMode = c.start;
    choose_mode_for_image();
    EXPECT_EQ(displayState.currentMode, c.chosen);
  }
}

TEST_F(Modes, ChooseModeKeepsTheModeWhenNoRowIsAvailable) {
  // Clears the availability of all rows, so that even a 10 x 10 image finds none.
  ModeTable = {};
  displayState.currentMode = 3;
  image::imageInfo.width = 10;
  image::imageInfo.height = 10;
  choose_mode_for_image();
  EXPECT_EQ(displayState.currentMode, 3);
}

TEST_F(Modes, RetraceWaitReturnsAtTheStartOfARetrace) {
  // Different starting counts make the wait begin at different points of the retrace cycle.
  for (uint32_t start = 0; start < 20; ++start) {
    video_state.retrace_counter = start;
    wait_vertical_retrace();
    // Taken before the check below, because that port read moves the counter on as well.
    uint32_t reads = video_state.retrace_counter;
    // The next read is still inside the retrace that just began.
    EXPECT_TRUE(platform::port_in(platform::kPortInputStatus1) & platform::kStatusRetrace);
    EXPECT_LT(reads - start, 40u);
  }
}

TEST_F(Modes, TextModeReturnsToTheMenuMode) {
  // Graphics has to be on first, or finding it off at the end would prove nothing.
  enter_row(2);
  settings::settings.menuTextMode = 64;
  enter_text_mode();
  EXPECT_FALSE(video_state.graphics);
  EXPECT_EQ(platform::console_rows(), 50);
  EXPECT_EQ(platform::console_cursor(), platform::CursorShape::hidden);
}

}  // namespace
