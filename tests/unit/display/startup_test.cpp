// The video start-up and the return to text mode.
#include <gtest/gtest.h>

#include "app/app.h"
#include "display/display.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using namespace display;

class VideoStartup : public skimmo_test::ProgramTest {};

TEST_F(VideoStartup, RestoreModeFollowsTheModeFoundAtStart) {
  struct Case {
    int start, restore;
  };
  // Mode 7 is kept for the return, while 1 and 64 fall back to 3. The console itself ends in mode
  // 3 in all four cases, even when it started in 7.
  for (Case c : {Case{3, 3}, Case{7, 7}, Case{1, 3}, Case{64, 3}}) {
    SCOPED_TRACE(c.start);
    platform::MachineProfile p;
    p.start_mode = c.start;
    machine(p);
    video_startup();
    EXPECT_EQ(displayState.restoreVideoMode, c.restore);
    EXPECT_EQ(platform::console_mode(), 3);
  }
}

TEST_F(VideoStartup, SetsUpTheTextScreenAndProbesTheCard) {
  platform::MachineProfile p;
  // The flags stand for modes 100h, 101h, 103h, 105h and 107h, which belong to rows 1 to 5 of
  // ModeTable. Here only rows 2 and 3 are offered; row 5 still gets its name.
  p.vesa_offered = {false, true, true, false, false};
  machine(p);
  // A wrong value is planted first, so finding 0xA000 afterwards proves that the start-up wrote
  // it.
  displayState.videoSegment = 0x1234;
  video_startup();
  EXPECT_EQ(displayState.videoSegment, 0xA000);
  EXPECT_EQ(platform::console_cursor(), platform::CursorShape::hidden);
  // Rows count from 0, so 24 is the last of 25 lines and the menu ends one line above it.
  EXPECT_EQ(textui::geometry.screen_last_row, 24);
  EXPECT_EQ(textui::geometry.menu_last_row, 23);
  EXPECT_EQ(ModeTable[2].bankFactor, 1);
  EXPECT_EQ(ModeTable[3].bankFactor, 1);
  EXPECT_EQ(ModeTable[1].bankFactor, 0);
  EXPECT_STREQ(ModeTable[5].name, "1280 x 1024 x 256");
  EXPECT_TRUE(platform::mouse_state.reset_done);
}

TEST_F(VideoStartup, TextModeReturnHidesTheCursorAndPauses) {
  video_startup();
  platform::bios_set_video_mode(0x13);
  // The cursor is made visible first, so that finding it hidden must be the work of
  // enter_text_mode.
  platform::console_set_cursor(platform::CursorShape::underline);
  int64_t before = platform::clock_ms();
  enter_text_mode();
  EXPECT_GE(platform::clock_ms() - before, 50);
  EXPECT_FALSE(platform::video_state.graphics);
  EXPECT_EQ(platform::console_cursor(), platform::CursorShape::hidden);
}

TEST_F(VideoStartup, TextModeReturnOnAHostWithNoMonitorToSettleDoesNotPause) {
  video_startup();
  monitor_settles(false);
  platform::bios_set_video_mode(0x13);
  int64_t before = platform::clock_ms();
  enter_text_mode();
  EXPECT_LT(platform::clock_ms() - before, 10);
  EXPECT_FALSE(platform::video_state.graphics);
  // Every other pause stays.
  before = platform::clock_ms();
  // Turning the monitor's settling off affects the pause in enter_text_mode, not delay_ms itself.
  platform::delay_ms(50);
  EXPECT_GE(platform::clock_ms() - before, 50);
}

}  // namespace
