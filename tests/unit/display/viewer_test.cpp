// The image viewer: panning, mode keys, scaling, colour keys, the delete
// mark, fitting, and the timed and random displays.
#include "display/viewer.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"
#include "decode/decode.h"
#include "display/display.h"
#include "display_support.h"
#include "menu/menu.h"
#include "store/store.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using namespace display;
using display_test::enter_row;
using display_test::fill_mode_table;
using display_test::record_drawing;
using display_test::recorder;
using input::keys::kAltS;
using input::keys::kTab;
using platform::video_state;

// The fixture lets a test set up an image and a screen, press viewer keys one at a time on a
// ViewerState, or run the whole viewer from a key script. Drawing is checked through the recorder,
// which stands in for the drawing operations and keeps the calls made to it.
class Viewer : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fill_mode_table();
  }
  // An image of this size with a row buffer as the load pipeline gives it.
  void image(int16_t width, int16_t height) {
    image::imageInfo.width = width;
    image::imageInfo.height = height;
    // The buffer holds ten rows and not the whole picture, so a row's number must not be used as
    // an offset into it.
    rows_.assign(static_cast<size_t>(width) * 10, 0x11);
  }
  // The viewer's state over those rows.
  ViewerState viewer() {
    ViewerState v;
    // The state points into rows_, so image() has to come before viewer(): giving the buffer a new
    // size can move it and leave the pointer dangling.
    v.rows = rows_.data();
    return v;
  }
  // Changes only the recorded size. Tests that need a real mode call enter_row instead.
  void screen(int16_t width, int16_t height) {
    displayState.screenWidth = width;
    displayState.screenHeight = height;
  }
  // Takes the state by value and returns the changed copy, so a caller must assign the result to
  // keep it. It also checks that the key keeps the viewer open.
  ViewerState key(ViewerState v, input::KeyCode k) {
    EXPECT_TRUE(run_viewer_key(v, k));
    return v;
  }
  std::vector<uint8_t> rows_;
};

TEST_F(Viewer, RightAndDownStepAndSnapAtTheFarEdge) {
  image(1600, 1200);
  screen(640, 480);
  ViewerState v = viewer();
  std::vector<int> seen;
  for (int i = 0; i < 17; ++i) {
    v = key(v, input::keys::kRight);
    seen.push_back(v.panX);
  }
  // The step is 640 / 10 = 64 and the far edge is 1600 - 640 = 960. The fifteenth step reaches it
  // exactly, and the last two presses change nothing.
  const std::vector<int> expected = {64,  128, 192, 256, 320, 384, 448, 512, 576,
                                     640, 704, 768, 832, 896, 960, 960, 960};
  EXPECT_EQ(seen, expected);
  v = key(v, input::keys::kEnd);
  EXPECT_EQ(v.panX, 960);
  EXPECT_EQ(v.panY, 720);
  // 700 + 64 would be 764, so the pan is held at 1200 - 480 = 720. Left from 32 is held at 0 in
  // the same way.
  v.panY = 700;
  v = key(v, input::keys::kDown);
  EXPECT_EQ(v.panY, 720);
  v = key(v, input::keys::kUp);
  EXPECT_EQ(v.panY, 656);  // the vertical step is a tenth of the width too
  v.panX = 32;
  v = key(v, input::keys::kLeft);
  EXPECT_EQ(v.panX, 0);
  v.panX = 500;
  v = key(v, input::keys::kHome);
  EXPECT_EQ(v.panX, 0);
  EXPECT_EQ(v.panY, 0);
}

TEST_F(Viewer, PanStepIsATenthOfTheScreenWidth) {
  image(1000, 1000);
  screen(320, 200);
  ViewerState v = key(key(viewer(), input::keys::kRight), input::keys::kDown);
  EXPECT_EQ(v.panX, 32);
  // A tenth of the height would be 20; 32 shows that the vertical step comes from the width.
  EXPECT_EQ(v.panY, 32);
}

TEST_F(Viewer, PanStaysAtZeroForAnImageNotLargerThanTheScreen) {
  image(300, 200);
  screen(640, 480);
  ViewerState v = viewer();
  // For End the far edge would be 300 - 640, a negative number, so it has to be held at 0.
  for (input::KeyCode k : {input::keys::kRight, input::keys::kDown, input::keys::kEnd}) {
    v = key(v, k);
    EXPECT_EQ(v.panX, 0);
    EXPECT_EQ(v.panY, 0);
  }
}

TEST_F(Viewer, TabIntoALargerModeCentresTheImage) {
  image(300, 200);
  enter_row(0);
  settings::set_auto_fit(true);
  ViewerState v = viewer();
  // A pan left over from the earlier mode must be dropped, because the whole image fits in the new
  // one.
  v.panX = 5;
  v = key(v, kTab);
  EXPECT_EQ(displayState.currentMode, 1);
  v = key(v, kTab);
  EXPECT_EQ(displayState.currentMode, 2);
  EXPECT_EQ(displayState.screenWidth, 640);
  // Centred in 640 x 480: (640 - 300) / 2 = 170 and (480 - 200) / 2 = 140.
  EXPECT_EQ(image::imageInfo.left, 170);
  EXPECT_EQ(image::imageInfo.top, 140);
  EXPECT_EQ(v.drawWidth, 300);
  EXPECT_EQ(v.panX, 0);
  EXPECT_EQ(v.panY, 0);
  EXPECT_EQ(v.colorBefore, -1);  // the palette is programmed again
  EXPECT_FALSE(settings::settings.autoFit);
}

TEST_F(Viewer, TabSkipsUnavailableModesAndWrapsToRow0) {
  struct Case {
    std::array<bool, 5> offered;  // 100h .. 107h
    int16_t from, to;
  };
  // The flags belong to rows 1 to 5, and row 0 can always be reached. With 100h and 105h offered,
  // TAB goes from row 1 past 2 and 3 to row 4. With nothing offered it comes back to row 0.
  const Case cases[] = {
      {{true, true, true, true, true}, 5, 0},     {{true, false, false, true, false}, 1, 4},
      {{true, false, false, false, false}, 1, 0}, {{false, false, false, false, false}, 0, 0},
      {{false, true, false, false, true}, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    platform::MachineProfile p;
    p.vesa_offered = c.offered;
    machine(p);
    fill_mode_table();
    image(100, 100);
    enter_row(c.from);
    key(viewer(), kTab);
    EXPECT_EQ(displayState.currentMode, c.to);
  }
}

TEST_F(Viewer, AltSTogglesScalingAndChoosesTheMode) {
  image(2000, 1500);
  enter_row(0);
  settings::set_auto_fit(false);
  ViewerState v = key(viewer(), kAltS);
  EXPECT_TRUE(settings::settings.autoFit);
  // No mode is as large as 2000 x 1500, so the last row, 1280 x 1024, is taken.
  EXPECT_EQ(displayState.currentMode, 5);
  EXPECT_EQ(displayState.screenWidth, 1280);
  record_drawing();
  draw_image(v);
  ASSERT_EQ(recorder.of("clear").size(), 1u);
  EXPECT_EQ(recorder.of("scaled").size(), 960u);  // 2000 x 1500 fitted into 1280 x 1024: 1280 x 960
  v = key(v, kAltS);
  EXPECT_FALSE(settings::settings.autoFit);
  EXPECT_EQ(displayState.currentMode, 5);
  // Recording starts afresh here, so the counts below belong to this drawing alone.
  record_drawing();
  draw_image(v);
  auto rows = recorder.of("row");
  // Unscaled, the picture is cut to the screen: 1024 rows of 1280 pixels. They cover the whole
  // screen, and no clearing is done.
  ASSERT_EQ(rows.size(), 1024u);
  EXPECT_EQ(recorder.of("clear").size(), 0u);
  EXPECT_EQ(rows[0].x, 0);
  EXPECT_EQ(rows[0].y, 0);
  EXPECT_EQ(rows[0].count, 1280);
  EXPECT_EQ(rows[0].pixels, rows_.data());
}

TEST_F(Viewer, ColourKeysSetTheColourMode) {
  struct Case {
    input::KeyCode key;
    char mode;
  };
  const Case cases[] = {{input::keys::kAltR, 'R'}, {input::keys::kAltG, 'G'},
                        {input::keys::kAltB, 'B'}, {input::keys::kAltN, 'N'},
                        {input::keys::kAltY, 'Y'}, {input::keys::kAltI, 'I'},
                        {input::keys::kAltO, 0}};
  for (const Case& c : cases) {
    // Starting from 'X' makes sure that each expected mode was set by the key itself and not left
    // by the case before.
    settings::set_color_mode('X');
    key(viewer(), c.key);
    EXPECT_EQ(settings::settings.colorMode, c.mode) << std::hex << c.key;
  }
}

TEST_F(Viewer, DelTogglesTheMarkOfTheFileOnScreen) {
  menu::files.file_list = {{"A.GIF", menu::flags::kGif}, {"B.GIF", menu::flags::kGif}};
  menu::files.file_count = 2;
  menu::files.current_entry = 0;  // the bar is elsewhere
  menu::files.shown_entry = 1;
  key(viewer(), input::keys::kDel);
  // Del works on shown_entry and not on the bar's current_entry, and it changes only the mark,
  // leaving the other flags.
  EXPECT_EQ(menu::files.file_list[1].flags, menu::flags::kGif | menu::flags::kDeleteMark);
  EXPECT_EQ(menu::files.file_list[0].flags, menu::flags::kGif);
  key(viewer(), input::keys::kDel);
  EXPECT_EQ(menu::files.file_list[1].flags, menu::flags::kGif);
  // A file the list does not hold: nothing under the bar is marked.
  menu::files.shown_entry = -1;
  key(viewer(), input::keys::kDel);
  EXPECT_EQ(menu::files.file_list[0].flags, menu::flags::kGif);
  menu::files.file_list.clear();
  // The index and file_count still describe two files while the list is empty, so the key has to
  // be checked against the list itself.
  menu::files.shown_entry = 1;
  key(viewer(), input::keys::kDel);  // no list: nothing to mark
}

TEST_F(Viewer, OtherKeysEndTheViewer) {
  ViewerState v = viewer();
  for (input::KeyCode k :
       {input::keys::kEsc, input::keys::kEnter, input::keys::kSpace, input::KeyCode{0x4B34}})
    EXPECT_FALSE(run_viewer_key(v, k)) << std::hex << k;
}

TEST_F(Viewer, FittedSizes) {
  struct Case {
    int16_t w, h, sw, sh, fw, fh;
  };
  // The side that needs the greater reduction decides the size. The result can fall just short
  // when the ratio is 1.6 or 2.4, as with 639 x 479, while 2.5 and 6.25 come out exactly. Very
  // long shapes shrink to nothing on one side: 10 rows reduced by 30000 / 320 give 0.
  const Case cases[] = {
      {1024, 768, 640, 480, 639, 479},  {640, 480, 320, 200, 266, 199},
      {1600, 1200, 640, 480, 640, 480}, {8000, 6000, 1280, 1024, 1280, 960},
      {30000, 10, 320, 200, 320, 0},    {10, 30000, 320, 200, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    FittedSize s = fitted_size(c.w, c.h, c.sw, c.sh);
    EXPECT_EQ(s.width, c.fw);
    EXPECT_EQ(s.height, c.fh);
  }
}

TEST_F(Viewer, FittedDrawingIsCentredOnAClearedScreen) {
  struct Case {
    int16_t w, h;
    int row;
    int x0, y0, fw, fh;
  };
  // The left edge is (320 - 266) / 2 = 27. A single spare pixel, as with 639 of 640, halves to 0.
  const Case cases[] = {{1024, 768, 2, 0, 0, 639, 479}, {640, 480, 0, 27, 0, 266, 199}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    image(c.w, c.h);
    enter_row(c.row);
    record_drawing();
    draw_fitted(rows_.data());
    auto scaled = recorder.of("scaled");
    ASSERT_EQ(scaled.size(), static_cast<size_t>(c.fh));
    EXPECT_EQ(recorder.calls.front().op, "clear");
    for (size_t r = 0; r < scaled.size(); ++r) {
      ASSERT_EQ(scaled[r].x, c.x0);
      ASSERT_EQ(scaled[r].y, c.y0 + static_cast<int>(r));
      // The drawing call gets the full source width and the wanted width, so the reduction across
      // a row is left to it.
      ASSERT_EQ(scaled[r].count, c.w);
      ASSERT_EQ(scaled[r].dest, c.fw);
    }
  }
}

TEST_F(Viewer, RowStepOfAScaledDrawing) {
  // The step counts image rows in 256ths: 768 * 256 / 479 is 410 after rounding down. Rounding
  // down keeps the last output row inside the image, here 765 of 768.
  EXPECT_EQ(row_step(768, 479), 410u);
  EXPECT_EQ((478u * 410u) >> 8, 765u);  // output row 478 shows image row 765
  EXPECT_EQ(row_step(480, 199), 617u);
  EXPECT_EQ(row_step(1200, 480), 640u);
}

TEST_F(Viewer, AnImageThatFitsIsDrawnRowForRowWithoutClearing) {
  image(300, 150);
  enter_row(0);
  // These offsets are not the centred ones, so the test also shows that drawing uses left and top
  // as it finds them.
  image::imageInfo.left = 10;
  image::imageInfo.top = 25;
  record_drawing();
  draw_fitted(rows_.data());
  auto rows = recorder.of("row");
  ASSERT_EQ(rows.size(), 150u);
  EXPECT_TRUE(recorder.of("clear").empty());
  EXPECT_EQ(rows[0].x, 10);
  EXPECT_EQ(rows[149].y, 25 + 149);
  EXPECT_EQ(rows[0].count, 300);
}

TEST_F(Viewer, OwnSizeDrawingShowsThePannedPart) {
  image(1600, 1200);
  enter_row(2);
  image::imageInfo.left = 0;
  image::imageInfo.top = 0;
  ViewerState v = viewer();
  v.drawWidth = 640;
  v.panX = 960;
  v.panY = 1000;
  record_drawing();
  draw_own_size(v);
  auto rows = recorder.of("row");
  // Only 1200 - 1000 = 200 image rows remain below the pan, so fewer than the screen's 480 are
  // drawn.
  ASSERT_EQ(rows.size(), 200u);  // rows 1000 to 1199
  // Only the horizontal pan moves the pointer; the vertical one chooses which image row is fetched
  // into the buffer.
  EXPECT_EQ(rows[0].pixels, rows_.data() + 960);
  EXPECT_EQ(rows[0].count, 640);
}

TEST_F(Viewer, KeysRunUntilAnotherKeyAndTheViewerEndsInTextMode) {
  image(100, 100);
  image::imageInfo.colors = 1;
  image::imageInfo.hasPalette = 1;
  image::imageInfo.palette[0] = 255;
  image::imageInfo.palette[1] = 255;
  image::imageInfo.palette[2] = 255;
  enter_row(0);
  // Full white in the starting colour mode gives 63, which Alt-G must then turn into 61.
  set_palette(0, 1, image::imageInfo.palette.data());
  EXPECT_EQ(video_state.dac[0], 63);
  settings::set_auto_fit(false);
  input::set_context(input::ScreenContext::viewer);
  // Alt-G programs grey (61), Alt-I leaves the DAC as it is, 'x' ends.
  script("Alt-G Alt-I 'x' Esc");
  int status = run([this] { view_image(0, rows_.data()); });
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(video_state.graphics);
  EXPECT_EQ(settings::settings.colorMode, 'I');
  EXPECT_EQ(video_state.dac[0], 61);
  // Esc is still waiting, which proves that 'x' ended the viewer.
  EXPECT_EQ(headless().events_left(), 1u);
}

TEST_F(Viewer, TheTitleNamesTheImageWhileItIsShown) {
  struct Case {
    const char* file_name;  // as the pipeline opened it
    const char* title;      // while the image is shown
  };
  // The folder is removed for both kinds of separator, so a DOS path and a Unix path each leave
  // the bare name.
  const Case cases[] = {
      {"SUN.GIF", "SKIMMO - SUN.GIF (100 \xC3\x97 80)"},
      {"D:\\PICS\\SUN.GIF", "SKIMMO - SUN.GIF (100 \xC3\x97 80)"},
      {"/home/me/pictures/IMG_20231224_153012.jpg",
       "SKIMMO - IMG_20231224_153012.jpg (100 \xC3\x97 80)"},
      // Names are data, shown as the file list shows them: control bytes
      // as "?", characters of code page 437 as themselves.
      {"a\x1b]0;x\x07.gif", "SKIMMO - a?]0;x?.gif (100 \xC3\x97 80)"},
      {"\xFF\xFE.gif", "SKIMMO - ??.gif (100 \xC3\x97 80)"},
      {"caf\xC3\xA9.bmp", "SKIMMO - caf\xC3\xA9.bmp (100 \xC3\x97 80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    EXPECT_EQ(image_title(c.file_name, 100, 80), c.title);
  }

  image(100, 80);
  image::imageInfo.fileName = "C:\\PICS\\SUN.GIF";
  enter_row(0);
  settings::set_auto_fit(false);
  script("Alt-G Esc");
  EXPECT_EQ(run([this] { view_image(0, rows_.data()); }), -1);
  // Two titles in all: one when the image appears and one when the viewer ends. The redraw after
  // Alt-G adds none.
  const std::vector<std::string> expected = {"SKIMMO - SUN.GIF (100 \xC3\x97 80)", "SKIMMO"};
  EXPECT_EQ(titles(), expected);
  EXPECT_EQ(platform::screen_title(), "SKIMMO");

  // A timed display and the random display name the image too.
  for (bool random : {false, true}) {
    settings::set_random_mode(random);
    settings::settings.randomDelayMs = 1000;
    enter_row(0);
    script("");
    // The record of titles grows over the runs, so each pass looks only at the two that follow
    // this count.
    size_t before = titles().size();
    run([this] { view_image(1, rows_.data()); });
    ASSERT_EQ(titles().size(), before + 2);
    EXPECT_EQ(titles()[before], expected[0]);
    EXPECT_EQ(titles()[before + 1], "SKIMMO");
  }
}

TEST_F(Viewer, TimedDisplayWaitsAndDoesNotActOnItsKey) {
  image(100, 100);
  enter_row(0);
  script("");
  int64_t before = platform::time_seconds();
  int status = run([this] { view_image(5, rows_.data()); });
  EXPECT_EQ(status, -1);
  // The clock counts whole seconds, so the check allows the wait of five to read as four.
  EXPECT_GE(platform::time_seconds() - before, 4);
  EXPECT_FALSE(video_state.graphics);

  enter_row(0);
  script("Tab");
  status = run([this] { view_image(5, rows_.data()); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(displayState.currentMode, 0);  // TAB ended the pause, no mode change
  // The key was used up by ending the pause and was not left for whatever reads input next.
  EXPECT_EQ(headless().events_left(), 0u);
}

TEST_F(Viewer, RandomDisplayFitsAndWaitsItsDelay) {
  image(2000, 1500);
  enter_row(0);
  settings::set_random_mode(true);
  settings::set_auto_fit(false);
  // The delay is taken in whole seconds, so 7700 ms means 7, and the bounds below allow one second
  // either way.
  settings::settings.randomDelayMs = 7700;
  int64_t before = platform::time_seconds();
  script("");
  record_drawing();
  // Recording ops replace the drawing, so the fitted drawing is seen.
  run([this] { view_image(0, rows_.data()); });
  int64_t waited = platform::time_seconds() - before;
  EXPECT_GE(waited, 6);
  EXPECT_LE(waited, 8);
  // Fitted drawing is used although automatic fitting is off, because random display asks for it
  // by itself.
  EXPECT_EQ(recorder.of("scaled").size(), 200u);  // 2000 x 1500 into 320 x 200: 266 x 200
}

TEST_F(Viewer, AZeroFittedSizeDrawsNothingAndStillWaits) {
  image(30000, 10);
  enter_row(0);
  settings::set_auto_fit(true);
  record_drawing();
  script("Esc");
  run([this] { view_image(0, rows_.data()); });
  // At 320 pixels wide the ten rows shrink to a height of 0, so there is nothing to draw. The
  // viewer must still wait for Esc and use it up.
  EXPECT_TRUE(recorder.of("scaled").empty());
  EXPECT_EQ(headless().events_left(), 0u);
}

// A moving picture of its own: how many frames the viewer asked for, up to
// `frames` in all (then there is no next one).
class CountingFrames final : public Frames {
 public:
  // The first frame is on screen before the viewer asks for another, so only frames - 1 are left
  // to hand out.
  explicit CountingFrames(int frames, int32_t delay_ms = 100)
      : left_(frames - 1), delay_(delay_ms) {}
  int32_t delay_ms() const override { return delay_; }
  bool next_frame() override {
    // The refused request is counted as well: with three frames, two are given and the third call
    // returns false, so asked ends at 3.
    ++asked;
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  int32_t pass() const override { return 0; }
  int asked = 0;

 private:
  int left_;
  int32_t delay_;
};

TEST_F(Viewer, FramesFollowInTheirTimeAndEveryViewerKeyActs) {
  image(1000, 100);
  enter_row(0);
  settings::set_auto_fit(false);
  record_drawing();
  // A second of no key shows ten frames more; Right pans at once and the
  // frames go on in their time; Esc ends the viewer.
  CountingFrames frames(1000);
  script("wait:1000 Right wait:500 Esc");
  EXPECT_EQ(run([&] { view_frames(frames, 0, rows_.data()); }), -1);
  // 1500 ms at 100 ms a frame make 15 requests; one either way is allowed for timing.
  EXPECT_GE(frames.asked, 14);
  EXPECT_LE(frames.asked, 16);
  EXPECT_FALSE(video_state.graphics);
  EXPECT_EQ(headless().events_left(), 0u);
  // Every frame was drawn: 100 rows each, panned after Right.
  auto rows = recorder.of("row");
  // The two extra drawings are the first frame, which was not asked for, and the redraw after
  // Right.
  EXPECT_EQ(rows.size(), size_t(frames.asked + 2) * 100);
  // One step of 320 / 10 = 32 pixels, still in force on the last frame: a new frame does not reset
  // the pan.
  EXPECT_EQ(rows.back().pixels, rows_.data() + 32);
  // One picture shown, however many frames.
  EXPECT_EQ(textui::statistics.session_images, 1);
}

TEST_F(Viewer, WhenTheFramesEndTheLastStaysUntilAKey) {
  image(100, 100);
  enter_row(0);
  CountingFrames frames(3);
  // The frames run out after a fraction of the three seconds. Alt-G comes after that, so it shows
  // that keys still act on the last frame.
  script("wait:3000 Alt-G Esc");
  EXPECT_EQ(run([&] { view_frames(frames, 0, rows_.data()); }), -1);
  EXPECT_EQ(frames.asked, 3);  // frames 2 and 3, then none
  EXPECT_EQ(settings::settings.colorMode, 'G');
  EXPECT_EQ(headless().events_left(), 0u);
}

TEST_F(Viewer, FramesFallenFarBehindCatchUpFiveSecondsOfThem) {
  image(100, 100);
  enter_row(0);
  // A minute's stall: the frames of five seconds, not six hundred, then
  // the keys are seen.
  CountingFrames frames(100000);
  script("wait:60000 Esc");
  EXPECT_EQ(run([&] { view_frames(frames, 0, rows_.data()); }), -1);
  // Five seconds at 100 ms are 50 frames, out of the 600 that fell due. The few above 50 leave
  // room for frames shown around the stall.
  EXPECT_GE(frames.asked, 50);
  EXPECT_LE(frames.asked, 55);
  EXPECT_EQ(headless().events_left(), 0u);
}

TEST_F(Viewer, TimedAndRandomDisplaysPlayForTheirTime) {
  for (bool random : {false, true}) {
    SCOPED_TRACE(random);
    image(640, 400);
    enter_row(0);
    settings::set_auto_fit(false);
    settings::set_random_mode(random);
    settings::settings.randomDelayMs = 2500;  // two seconds, as the timed pause takes it
    record_drawing();
    CountingFrames frames(1000, 200);
    script("");
    const int64_t before = platform::clock_ms();
    EXPECT_EQ(run([&] { view_frames(frames, random ? 0 : 2, rows_.data()); }), -1);
    const int64_t spent = platform::clock_ms() - before;
    EXPECT_GE(spent, 2000);
    EXPECT_LT(spent, 2100);
    // 2000 / 200 gives 10 frames, and the one due just as the time runs out may be left out.
    EXPECT_GE(frames.asked, 9);
    EXPECT_LE(frames.asked, 10);
    EXPECT_FALSE(video_state.graphics);
    EXPECT_EQ(recorder.of("scaled").empty(), !random);  // random display draws fitted
  }
  // A key ends them early; Del marks the file and random display goes on,
  // another key ends random display too.
  image(100, 100);
  enter_row(0);
  settings::set_random_mode(true);
  CountingFrames frames(1000);
  script("wait:300 Tab");
  EXPECT_EQ(run([&] { view_frames(frames, 0, rows_.data()); }), -1);
  // The key stops the whole random display and not just this picture, which is why the setting
  // itself is cleared.
  EXPECT_FALSE(settings::settings.randomMode);
  EXPECT_EQ(displayState.currentMode, 0);  // no mode change
  // 300 ms hold three frames, with one more allowed for timing, so the display ended at the key
  // and not at its full delay.
  EXPECT_LE(frames.asked, 4);
}

}  // namespace
