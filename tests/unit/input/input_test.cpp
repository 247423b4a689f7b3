// Key waits, clicks turned into keys by the screen that waits, and the
// timed pause of slide shows.
#include <gtest/gtest.h>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using input::ScreenContext;
using skimmo_test::ProgramTest;
namespace keys = input::keys;

class InputTest : public ProgramTest {};

// Each row: the screen, the clicked cell, the key placed (0: none), and the
// click cell left for the screen.
struct ClickCase {
  ScreenContext context;
  int c, r;
  input::KeyCode key;
  int click_column, click_row;
};

TEST_F(InputTest, LeftClicksBecomeKeysByScreen) {
  const ClickCase cases[] = {
      {ScreenContext::viewer, 10, 5, keys::kTab, 9, 4},
      {ScreenContext::file_menu, 16, 3, keys::kEnter, 0, 2},
      {ScreenContext::file_menu, 17, 3, keys::kEnter, 1, 2},
      {ScreenContext::file_menu, 0, 0, keys::kEnter, 0, -1},
      {ScreenContext::file_menu, 79, 23, keys::kEnter, 4, 22},
      {ScreenContext::file_menu, 27, 24, keys::kCtrlLeft, 26, 23},
      {ScreenContext::file_menu, 28, 24, keys::kLeft, 27, 23},
      {ScreenContext::file_menu, 53, 24, keys::kLeft, 52, 23},
      {ScreenContext::file_menu, 54, 24, 0, 53, 23},
      {ScreenContext::file_menu, 55, 24, keys::kRight, 54, 23},
      {ScreenContext::file_menu, 77, 24, keys::kRight, 76, 23},
      {ScreenContext::file_menu, 78, 24, keys::kCtrlRight, 77, 23},
      {ScreenContext::file_menu, 5, 24, 0, 4, 23},
      {ScreenContext::modes_menu, 31, 12, keys::kEnter, 30, 11},
      {ScreenContext::modes_menu, 48, 16, keys::kEnter, 47, 15},
      {ScreenContext::modes_menu, 30, 12, 0, 29, 11},
      {ScreenContext::modes_menu, 40, 11, 0, 39, 10},
      {ScreenContext::modes_menu, 40, 17, 0, 39, 16},
      {ScreenContext::last_ten, 31, 13, keys::kEnter, 30, 12},
      {ScreenContext::last_ten, 49, 13, 0, 48, 12},
      {ScreenContext::help, 40, 10, 0, 39, 9},
      {ScreenContext::decoding, 40, 10, 0, 39, 9},
      {ScreenContext::drives_menu, 40, 12, 0, 39, 11},
  };
  for (const ClickCase& c : cases) {
    machine({});
    // A typed key follows, so a click that places nothing still ends the wait.
    script("click:" + std::to_string(c.c) + "," + std::to_string(c.r) + " 'z'");
    input::set_context(c.context);
    input::clear_click();
    input::KeyCode got = input::wait_key();
    input::KeyCode expected = c.key ? c.key : input::KeyCode{0x2C7A};
    EXPECT_EQ(got, expected) << int(c.context) << " at " << c.c << "," << c.r;
    EXPECT_EQ(input::input.click_column, c.click_column) << int(c.context) << " at " << c.c;
    EXPECT_EQ(input::input.click_row, c.click_row) << int(c.context) << " at " << c.c;
    EXPECT_TRUE(input::input.click_recorded);
  }
}

// The file menu's bottom row is the last row of the text mode in force:
// row 49 in the 50-row mode, where row 24 is a row of the list.
TEST_F(InputTest, TheFileMenuBottomRowFollowsTheTextMode) {
  platform::bios_set_video_mode(64);
  script("click:27,49 click:27,24");
  input::set_context(ScreenContext::file_menu);
  EXPECT_EQ(input::wait_key(), keys::kCtrlLeft);
  EXPECT_EQ(input::wait_key(), keys::kEnter);
  EXPECT_EQ(input::input.click_column, 1);
  EXPECT_EQ(input::input.click_row, 23);
}

TEST_F(InputTest, RightClicksBecomeEscapeInTheViewerModesMenuAndHelp) {
  for (ScreenContext context :
       {ScreenContext::viewer, ScreenContext::modes_menu, ScreenContext::help}) {
    machine({});
    script("rclick:3,3");
    input::set_context(context);
    EXPECT_EQ(input::wait_key(), keys::kEsc);
  }
  for (ScreenContext context :
       {ScreenContext::decoding, ScreenContext::last_ten, ScreenContext::drives_menu}) {
    machine({});
    script("rclick:3,3 Space");
    input::set_context(context);
    EXPECT_EQ(input::wait_key(), keys::kSpace);
  }
}

// The file menu gives what its right click opens (the modes menu) with its
// context: it runs at once, inside the wait, and Tab follows; the next
// context set drops it.
TEST_F(InputTest, RightClickInTheFileMenuRunsWhatItOpensThenPlacesTab) {
  static input::KeyCode read_inside;
  static int opened;
  read_inside = 0;
  opened = 0;
  auto opens = [] {
    ++opened;
    input::set_context(ScreenContext::modes_menu);
    read_inside = input::wait_key();
  };
  script("rclick:3,3 'a' rclick:3,3 'b'");
  input::set_context(ScreenContext::file_menu, opens);
  EXPECT_EQ(input::wait_key(), keys::kTab);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(read_inside, 0x1E61) << "the opened screen waits before Tab is placed";
  input::set_context(ScreenContext::file_menu);
  EXPECT_EQ(input::wait_key(), keys::kTab);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(input::wait_key(), 0x3062);
}

TEST_F(InputTest, BothButtonsPlaceTabThenEscape) {
  script("0x0000");  // a word the script delivers first, so the click comes second
  input::set_context(ScreenContext::viewer);
  EXPECT_EQ(input::wait_key(), 0);
  platform::mouse_state.pulse = 3;
  EXPECT_EQ(input::wait_key(), keys::kTab);
  EXPECT_EQ(input::wait_key(), keys::kEsc);
}

TEST_F(InputTest, WithoutAMouseDriverNoClickIsHandled) {
  platform::MachineProfile p;
  p.mouse = false;
  machine(p);
  script("click:10,10 'q'");
  input::set_context(ScreenContext::viewer);
  EXPECT_EQ(input::wait_key(), 0x1071);
  EXPECT_FALSE(input::input.click_recorded);
}

TEST_F(InputTest, EveryKeyIsCounted) {
  script("'ab' Enter");
  for (int i = 0; i < 3; ++i) input::wait_key();
  EXPECT_EQ(input::take_keystrokes(), 3u);
  EXPECT_EQ(input::take_keystrokes(), 0u);
}

TEST_F(InputTest, WaitKeyPollsEveryFiftyMilliseconds) {
  script("wait:0 wait:0 'a'");
  int64_t before = platform::clock_ms();
  EXPECT_EQ(input::wait_key(), 0x1E61);
  int64_t spent = platform::clock_ms() - before;
  EXPECT_GE(spent, 150);
  EXPECT_LT(spent, 200);
}

TEST_F(InputTest, WaitKeyUntilEndsWithAKeyOrAtItsTime) {
  // The time comes first: no key, the script's key left for later.
  script("wait:300 'a'");
  int64_t start = platform::clock_ms();
  EXPECT_EQ(input::wait_key_until(start + 200), std::nullopt);
  EXPECT_GE(platform::clock_ms(), start + 200);
  // A key before the time: the key, at once.
  start = platform::clock_ms();
  EXPECT_EQ(input::wait_key_until(start + 1000), 0x1E61);
  EXPECT_LT(platform::clock_ms(), start + 100);
  EXPECT_EQ(input::input.keystrokes, 1u);
  // No input at all: the time ends it, the script's end does not.
  start = platform::clock_ms();
  EXPECT_EQ(run([&] { EXPECT_EQ(input::wait_key_until(start + 500), std::nullopt); }), -1);
  EXPECT_GE(platform::clock_ms(), start + 500);
  EXPECT_LT(platform::clock_ms(), start + 600);
  // A click in the viewer is TAB there too.
  script("click:10,5");
  menu::set_context(ScreenContext::viewer);
  EXPECT_EQ(input::wait_key_until(platform::clock_ms() + 1000), keys::kTab);
}

TEST_F(InputTest, AWaitWhoseTimeHasComeTakesOnlyAKeyTyped) {
  script("'a'");
  const int64_t past = platform::clock_ms() - 1;
  EXPECT_EQ(input::wait_key_until(past), std::nullopt);
  EXPECT_EQ(headless().events_left(), 1u);  // the script was not asked
  menu::stuff_key(0x3062);
  EXPECT_EQ(input::wait_key_until(past), 0x3062);
  EXPECT_EQ(menu::wait_key(), 0x1E61);
}

TEST_F(InputTest, StuffedKeysComeFirstAndAFullBufferDropsTheKey) {
  for (int i = 0; i < 16; ++i) input::stuff_key(static_cast<input::KeyCode>(0x1E61 + i));
  EXPECT_TRUE(input::key_waiting());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(input::wait_key(), 0x1E61 + i);
  EXPECT_FALSE(input::key_waiting());
}

TEST_F(InputTest, WaitSecondsLastsBetweenSecondsLessOneAndSeconds) {
  for (int seconds : {1, 2, 7}) {
    machine({});
    int64_t before = platform::clock_ms();
    input::wait_seconds(true, seconds);
    int64_t spent = platform::clock_ms() - before;
    EXPECT_GE(spent, (seconds - 1) * 1000 - 10) << seconds;
    EXPECT_LE(spent, seconds * 1000 + 5) << seconds;
  }
  int64_t before = platform::clock_ms();
  input::wait_seconds(true, 0);
  EXPECT_LT(platform::clock_ms() - before, 5);
}

TEST_F(InputTest, DelDuringThePauseMarksTheShownEntryAndEndsIt) {
  menu::files.file_list = {{"A.GIF", 1}, {"B.GIF", 1}};
  menu::files.file_count = 2;
  menu::files.current_entry = 0;
  menu::files.shown_entry = 1;
  settings::set_random_mode(true);
  script("wait:1500 Del");
  int64_t before = platform::clock_ms();
  input::wait_seconds(true, 7);
  EXPECT_LT(platform::clock_ms() - before, 3000);
  EXPECT_EQ(menu::files.file_list[1].flags, 0x41);
  EXPECT_TRUE(settings::settings.randomMode);
  // Marked stays marked.
  script("Del");
  input::wait_seconds(true, 7);
  EXPECT_EQ(menu::files.file_list[1].flags, 0x41);
  EXPECT_EQ(menu::files.file_list[0].flags, 0x01);
  // Nothing on screen from the list: nothing is marked.
  menu::files.shown_entry = -1;
  script("Del");
  input::wait_seconds(true, 7);
  EXPECT_EQ(menu::files.file_list[0].flags, 0x01);
}

TEST_F(InputTest, OtherKeysEndThePauseAndRandomDisplay) {
  settings::set_random_mode(true);
  script("Space");
  input::wait_seconds(true, 7);
  EXPECT_FALSE(settings::settings.randomMode);
}

TEST_F(InputTest, DelWithoutAFileListMarksNothing) {
  script("Del");
  input::wait_seconds(true, 5);
  EXPECT_TRUE(menu::files.file_list.empty());
}

TEST_F(InputTest, KeysAreIgnoredWhenNotAllowed) {
  script("Space");
  int64_t before = platform::clock_ms();
  input::wait_seconds(false, 3);
  EXPECT_GE(platform::clock_ms() - before, 2000);
  EXPECT_TRUE(input::key_waiting());
}

TEST_F(InputTest, ExhaustedScriptEndsABlockingWaitWith124) {
  script("'a'");
  EXPECT_EQ(input::wait_key(), 0x1E61);
  EXPECT_EQ(run([] { input::wait_key(); }), 124);
}

// The screens' key constants come from the keyboard table; these are the
// words a PC's BIOS gives for them.
TEST(KeyWords, TheScreensKeysAreTheBiosWords) {
  struct Case {
    input::KeyCode key;
    uint16_t word;
  };
  const Case cases[] = {
      {keys::kEsc, 0x011B},      {keys::kShiftTab, 0x0F00},  {keys::kTab, 0x0F09},
      {keys::kAltQ, 0x1000},     {keys::kAltR, 0x1300},      {keys::kAltT, 0x1400},
      {keys::kAltY, 0x1500},     {keys::kAltI, 0x1700},      {keys::kAltO, 0x1800},
      {keys::kEnter, 0x1C0D},    {keys::kAltA, 0x1E00},      {keys::kAltS, 0x1F00},
      {keys::kAltD, 0x2000},     {keys::kAltG, 0x2200},      {keys::kAltH, 0x2300},
      {keys::kAltL, 0x2600},     {keys::kAltC, 0x2E00},      {keys::kCtrlC, 0x2E03},
      {keys::kAltB, 0x3000},     {keys::kAltN, 0x3100},      {keys::kAltM, 0x3200},
      {keys::kSpace, 0x3920},    {keys::kF1, 0x3B00},        {keys::kF2, 0x3C00},
      {keys::kHome, 0x4700},     {keys::kUp, 0x4800},        {keys::kPgUp, 0x4900},
      {keys::kLeft, 0x4B00},     {keys::kRight, 0x4D00},     {keys::kEnd, 0x4F00},
      {keys::kDown, 0x5000},     {keys::kPgDn, 0x5100},      {keys::kDel, 0x5300},
      {keys::kCtrlLeft, 0x7300}, {keys::kCtrlRight, 0x7400}, {keys::kCtrlPgDn, 0x7600},
      {keys::kCtrlPgUp, 0x8400}, {keys::kLetterY, 0x1579},   {keys::kLetterN, 0x316E},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, c.word) << std::hex << c.word;
}

TEST_F(InputTest, TheWheelIsUpAndDownInTheFileMenuAndTheViewerOnly) {
  for (ScreenContext context : {ScreenContext::file_menu, ScreenContext::viewer}) {
    machine({});
    script("wheeldown wheelup wheelup");
    input::set_context(context);
    EXPECT_EQ(input::wait_key(), keys::kDown) << int(context);
    EXPECT_EQ(input::wait_key(), keys::kUp) << int(context);
    EXPECT_EQ(input::wait_key(), keys::kUp) << int(context);
    EXPECT_EQ(input::input.keystrokes, 0u) << "a turn of the wheel is no keystroke";
  }
  // Elsewhere the wheel does nothing: the key after it is the answer, and
  // notches turned there do not act later in the menu.
  for (ScreenContext context : {ScreenContext::help, ScreenContext::last_ten,
                                ScreenContext::delete_confirm, ScreenContext::drives_menu}) {
    machine({});
    script("wheeldown wheeldown Space 'a'");
    input::set_context(context);
    EXPECT_EQ(input::wait_key(), keys::kSpace) << int(context);
    input::set_context(ScreenContext::file_menu);
    EXPECT_EQ(input::wait_key(), 0x1E61) << int(context);
  }
}

TEST_F(InputTest, AClosedWindowLeavesTheViewerAndTheMenuAndIsAnsweredOnceElsewhere) {
  script("close 'a'");
  input::set_context(ScreenContext::help);
  EXPECT_TRUE(input::key_waiting());  // the script gives the close at the first look
  EXPECT_EQ(input::wait_key(), keys::kEsc);
  // Answered once: the confirmation that follows waits for the user.
  input::set_context(ScreenContext::delete_confirm);
  EXPECT_FALSE(platform::close_to_answer(false, false));
  EXPECT_EQ(input::wait_key(), 0x1E61);
  // The screens on the way out keep leaving, as often as they ask.
  for (ScreenContext context :
       {ScreenContext::viewer, ScreenContext::file_menu, ScreenContext::viewer}) {
    input::set_context(context);
    EXPECT_TRUE(input::key_waiting()) << int(context);
    EXPECT_EQ(input::wait_key(), keys::kEsc) << int(context);
  }
  EXPECT_EQ(input::input.keystrokes, 1u) << "only the typed key is counted";
  // A second close is answered again, wherever it comes.
  script("close 'c'");
  input::set_context(ScreenContext::delete_confirm);
  EXPECT_EQ(input::wait_key(), keys::kEsc);
  EXPECT_EQ(input::wait_key(), 0x2E63);
}

TEST_F(InputTest, TheWaitWithAnEndTakesTheWheelAndAClosedWindow) {
  menu::set_context(ScreenContext::viewer);
  script("wheeldown close");
  EXPECT_EQ(input::wait_key_until(platform::clock_ms() + 1000), keys::kDown);
  EXPECT_EQ(input::wait_key_until(platform::clock_ms() + 1000), keys::kEsc);
  // A close that came while its time was up, too.
  script("close");
  EXPECT_TRUE(menu::key_waiting());
  EXPECT_EQ(input::wait_key_until(platform::clock_ms() - 1), keys::kEsc);
  EXPECT_EQ(input::input.keystrokes, 0u);
}

TEST_F(InputTest, AClosedWindowEndsAPauseOfASlideShow) {
  settings::settings.randomMode = true;
  script("close");
  input::set_context(ScreenContext::viewer);
  input::wait_seconds(true, 30);
  EXPECT_FALSE(settings::settings.randomMode) << "the close ended random display as a key does";
}

}  // namespace
