// The viewer end to end: images chosen in the file menu, read back from the
// graphics dumps pixel for pixel with their palettes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "display_e2e.h"
#include "support/bmp_writer.h"
#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using display_e2e::at_dac;
using display_e2e::dac_color;
using display_e2e::graphics_screens;
using display_e2e::Indexed;
using display_e2e::pattern;
using display_e2e::Screen;
using skimmo_test::run_skimmo;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;

// A palette of 256 distinct colours, 8 bits a component.
std::vector<uint8_t> test_palette(int entries) {
  std::vector<uint8_t> p;
  for (int i = 0; i < entries; ++i) {
    p.push_back(static_cast<uint8_t>(i));
    p.push_back(static_cast<uint8_t>(255 - i));
    p.push_back(static_cast<uint8_t>((i * 37) & 255));
  }
  return p;
}

std::string bmp_file(const Indexed& img, int bits, const std::vector<uint8_t>& palette) {
  testsupport::BmpImage b;
  b.width = img.width;
  b.height = img.height;
  b.bits = bits;
  b.pixels = img.pixels;
  b.palette = palette;
  return display_e2e::bytes_to_string(testsupport::encode_bmp(b));
}

// Every pixel of the screen: the image's where it lies, the background
// elsewhere.
::testing::AssertionResult shows_image(const Screen& s, const Indexed& img, int left, int top,
                                       int background) {
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      bool inside = x >= left && x < left + img.width && y >= top && y < top + img.height;
      int expected = inside ? img.at(x - left, y - top) : background;
      if (s.at(x, y) != expected)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << int(s.at(x, y)) << ", not " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult has_palette(const Screen& s, const std::vector<uint8_t>& rgb) {
  for (size_t i = 0; i * 3 < rgb.size(); ++i) {
    uint32_t expected = dac_color(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    if (s.color(static_cast<int>(i)) != expected)
      return ::testing::AssertionFailure() << "palette entry " << i << " is " << std::hex
                                           << s.color(int(i)) << ", not " << expected;
  }
  return ::testing::AssertionSuccess();
}

RunResult view(const skimmo_test::TempDir& dir, const std::string& keys,
               const std::string& machine = "", std::vector<std::string> args = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.input = keys;
  o.cwd = dir.path();
  if (!machine.empty()) o.env["SKIMMO_MACHINE"] = machine;
  return run_skimmo(o);
}

TEST(ViewerE2E, BmpFilesShowTheirPixelsCentredWithTheirPalette) {
  struct Case {
    int bits, colors;
  };
  for (Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{24, 256}}) {
    SCOPED_TRACE(c.bits);
    skimmo_test::TempDir dir;
    Indexed img = pattern(100, 60, c.colors);
    std::vector<uint8_t> palette = test_palette(c.colors);
    Indexed shown = img;
    if (c.bits == 24) {
      // Blue, green, red per pixel; shown as grey levels on a grey ramp.
      testsupport::BmpImage b;
      b.width = img.width;
      b.height = img.height;
      b.bits = 24;
      for (uint8_t v : img.pixels) {
        uint8_t r = v, g = static_cast<uint8_t>(255 - v), bl = static_cast<uint8_t>(v * 3);
        b.pixels.insert(b.pixels.end(), {bl, g, r});
      }
      for (size_t i = 0; i < img.pixels.size(); ++i) {
        uint8_t v = img.pixels[i];
        shown.pixels[i] =
            static_cast<uint8_t>(v * 30 / 100 + (255 - v) * 59 / 100 + uint8_t(v * 3) * 11 / 100);
      }
      dir.write("pic.bmp", display_e2e::bytes_to_string(testsupport::encode_bmp(b)));
      palette.clear();
      for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    } else {
      // A 1-bit file carries black and white, the colours such an image shows.
      if (c.bits == 1) palette = {0, 0, 0, 255, 255, 255};
      dir.write("pic.bmp", bmp_file(img, c.bits, palette));
    }
    RunResult r = view(dir, "Down Enter Space Esc");
    EXPECT_EQ(r.status, 0) << r.err;
    auto screens = graphics_screens(r);
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_EQ(screens[0].width, 320);
    ASSERT_EQ(screens[0].height, 200);
    EXPECT_TRUE(shows_image(screens[0], shown, 110, 70, 0));
    EXPECT_TRUE(has_palette(screens[0], palette));
  }
}

TEST(ViewerE2E, GifImagesAtTheirPositionsOneAfterTheOther) {
  skimmo_test::TempDir dir;
  testsupport::GifFile gif;
  gif.screenWidth = 200;
  gif.screenHeight = 150;
  gif.globalPalette = test_palette(256);
  gif.background = 5;
  Indexed first = pattern(60, 40, 16), second = pattern(80, 50, 256);
  testsupport::GifImage a;
  a.left = 10;
  a.top = 20;
  a.width = first.width;
  a.height = first.height;
  a.pixels = first.pixels;
  a.interlaced = true;
  std::vector<uint8_t> local;
  for (int i = 0; i < 16; ++i)
    local.insert(local.end(), {uint8_t(200 - i * 8), uint8_t(i * 16), 77});
  a.localPalette = local;
  testsupport::GifImage b;
  b.width = second.width;
  b.height = second.height;
  b.pixels = second.pixels;
  gif.images = {a, b};
  dir.write("two.gif", display_e2e::bytes_to_string(testsupport::encode_gif(gif)));

  RunResult r = view(dir, "Down Enter Space Space Esc");
  EXPECT_EQ(r.status, 0) << r.err;
  auto screens = graphics_screens(r);
  ASSERT_EQ(screens.size(), 2u);
  // The first at its own place, in its local colours, on the background.
  EXPECT_TRUE(shows_image(screens[0], first, 10, 20, 5));
  EXPECT_TRUE(has_palette(screens[0], local));
  // The second, without a place of its own, centred, in the global colours.
  EXPECT_TRUE(shows_image(screens[1], second, 120, 75, 5));
  EXPECT_TRUE(has_palette(screens[1], gif.globalPalette));
}

// Output pixel (x, y) of a fitted drawing with row step v and column step s.
::testing::AssertionResult shows_fitted(const Screen& s, const Indexed& img, int x0, int y0, int w,
                                        int h, uint32_t column_step, uint32_t row_step) {
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      int expected = inside ? img.at(static_cast<int>(uint32_t(x - x0) * column_step >> 8),
                                     static_cast<int>(uint32_t(y - y0) * row_step >> 8))
                            : 0;
      if (s.at(x, y) != expected)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ViewerE2E, FittedSizesAndPlaces) {
  struct Case {
    int width, height;
    const char* machine;
    int screen_w, screen_h, x0, y0, w, h;
    uint32_t column_step, row_step;
  };
  const Case cases[] = {
      // 1024 x 768 into 640 x 480: 639 x 479 at (0, 0); 1024 -> 639 steps 410 a pixel.
      {1024, 768, "vesa=101", 640, 480, 0, 0, 639, 479, 410, 410},
      // 640 x 480 into 320 x 200: 266 x 199 at (27, 0).
      {640, 480, "vesa=none", 320, 200, 27, 0, 266, 199, 615, 617},
      // 1600 x 1200 into 640 x 480: exactly.
      {1600, 1200, "vesa=101", 640, 480, 0, 0, 640, 480, 640, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    skimmo_test::TempDir dir;
    Indexed img = pattern(c.width, c.height, 256);
    dir.write("big.bmp", bmp_file(img, 8, test_palette(256)));
    RunResult r = view(dir, "Down Enter Space Esc", c.machine);
    EXPECT_EQ(r.status, 0) << r.err;
    auto screens = graphics_screens(r);
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_EQ(screens[0].width, c.screen_w);
    ASSERT_EQ(screens[0].height, c.screen_h);
    EXPECT_TRUE(shows_fitted(screens[0], img, c.x0, c.y0, c.w, c.h, c.column_step, c.row_step));
  }
}

// The part of the image from (pan_x, pan_y) fills the whole screen.
::testing::AssertionResult shows_panned(const Screen& s, const Indexed& img, int pan_x, int pan_y) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) != img.at(pan_x + x, pan_y + y))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") at pan (" << pan_x << ", " << pan_y << ")";
  return ::testing::AssertionSuccess();
}

TEST(ViewerE2E, PanStepsSnapsHomeAndEnd) {
  skimmo_test::TempDir dir;
  Indexed img = pattern(1600, 1200, 251);
  dir.write("big.bmp", bmp_file(img, 8, test_palette(256)));
  // Scaling off (-s): the image is drawn at its own size, first in 320 x 200.
  std::string keys = "Down Enter Right Down Tab Right Right End Left Up Home Down";
  for (int i = 0; i < 15; ++i) keys += " Right";
  keys += " Tab Space Esc";
  RunResult r = view(dir, keys, "vesa=101", {"-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto screens = graphics_screens(r);
  struct Expected {
    int width, pan_x, pan_y;
  };
  std::vector<Expected> expected = {
      {320, 0, 0},     {320, 32, 0},    {320, 32, 32},  // 320 x 200: steps of 32 both ways
      {640, 0, 0},                                      // TAB: 640 x 480 from the top-left
      {640, 64, 0},    {640, 128, 0},                   // steps of 64
      {640, 960, 720},                                  // End
      {640, 896, 720}, {640, 896, 656},                 // Left, Up: 64 each
      {640, 0, 0},                                      // Home
      {640, 0, 64},                                     // Down: a tenth of the width
  };
  for (int i = 1; i <= 14; ++i) expected.push_back({640, 64 * i, 64});
  expected.push_back({640, 960, 64});  // 896 + 64 + 640 reaches the edge: snaps to 960
  expected.push_back({320, 0, 0});     // TAB from the last mode wraps to row 0
  ASSERT_EQ(screens.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(screens[i].width, expected[i].width);
    EXPECT_TRUE(shows_panned(screens[i], img, expected[i].pan_x, expected[i].pan_y));
  }
}

TEST(ViewerE2E, TabSkipsUnavailableModesCentresAndWraps) {
  skimmo_test::TempDir dir;
  Indexed img = pattern(100, 100, 256);
  dir.write("pic.bmp", bmp_file(img, 8, test_palette(256)));
  RunResult r = view(dir, "Down Enter Tab Tab Tab Space Esc", "vesa=101+105", {"-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto screens = graphics_screens(r);
  ASSERT_EQ(screens.size(), 4u);
  const int widths[] = {320, 640, 1024, 320}, heights[] = {200, 480, 768, 200};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(screens[i].width, widths[i]);
    ASSERT_EQ(screens[i].height, heights[i]);
    EXPECT_TRUE(shows_image(screens[i], img, (widths[i] - 100) / 2, (heights[i] - 100) / 2, 0));
  }
}

TEST(ViewerE2E, AltSSwitchesScalingOnAndOff) {
  skimmo_test::TempDir dir;
  Indexed img = pattern(2000, 1500, 256);
  dir.write("huge.bmp", bmp_file(img, 8, test_palette(256)));
  RunResult r = view(dir, "Down Enter Alt-S Alt-S Space Esc", "", {"-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto screens = graphics_screens(r);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0].width, 320);
  EXPECT_TRUE(shows_panned(screens[0], img, 0, 0));
  // On: the largest mode, the image fitted to 1280 x 960, centred.
  ASSERT_EQ(screens[1].width, 1280);
  ASSERT_EQ(screens[1].height, 1024);
  EXPECT_TRUE(shows_fitted(screens[1], img, 0, 32, 1280, 960, 400, 400));
  // Off: the same mode, the image at its own size from the top-left.
  ASSERT_EQ(screens[2].width, 1280);
  EXPECT_TRUE(shows_panned(screens[2], img, 0, 0));
}

TEST(ViewerE2E, ColourKeysReprogramTheDacAndAltILeavesIt) {
  skimmo_test::TempDir dir;
  Indexed img = pattern(52, 50, 256);  // rows are drawn in fours: a width of 4n shows whole
  std::vector<uint8_t> palette = test_palette(256);
  dir.write("pic.bmp", bmp_file(img, 8, palette));
  RunResult r = view(dir, "Down Enter Alt-G Alt-R Alt-N Alt-B Alt-Y Alt-I Alt-O Space Esc");
  EXPECT_EQ(r.status, 0) << r.err;
  auto screens = graphics_screens(r);
  ASSERT_EQ(screens.size(), 8u);
  // The expected 6-bit triple of entry i in colour mode m.
  auto expected = [&](char mode, int i) {
    uint8_t r6 = palette[size_t(i) * 3] >> 2, g6 = palette[size_t(i) * 3 + 1] >> 2,
            b6 = palette[size_t(i) * 3 + 2] >> 2;
    uint8_t l = static_cast<uint8_t>(r6 * 30 / 100 + g6 * 59 / 100 + b6 * 11 / 100);
    std::array<uint8_t, 3> c = {r6, g6, b6};
    if (mode == 'G') c = {l, l, l};
    if (mode == 'R') c = {l, 0, 0};
    if (mode == 'N') c = {0, l, 0};
    if (mode == 'B') c = {0, 0, l};
    if (mode == 'Y') c = {0, l, l};
    auto eight = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
    return eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
  };
  const char modes[] = {0, 'G', 'R', 'N', 'B', 'Y', 'Y', 0};  // Alt-I keeps the 'Y' colours
  for (size_t s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(screens[s].color(i), expected(modes[s], i)) << "entry " << i;
    EXPECT_TRUE(shows_image(screens[s], img, 134, 75, 0));
  }
}

TEST(ViewerE2E, DelTogglesTheMarkOfTheFileShown) {
  skimmo_test::TempDir dir;
  dir.write("pic.bmp", bmp_file(pattern(20, 20, 256), 8, test_palette(256)));
  RunResult r = view(dir, "Down Enter Del Space Enter Del Del Del Space Esc");
  EXPECT_EQ(r.status, 0) << r.err;
  // The text dumps of the file menu after each return.
  std::vector<const skimmo_test::Dump*> menus;
  for (const auto& d : r.dumps)
    if (!d.graphics && d.text.find("pic.bmp") != std::string::npos) menus.push_back(&d);
  // Before the view, after Down, after the first view, after the second.
  ASSERT_GE(menus.size(), 4u);
  ASSERT_NE(menus[2]->row(2).find("pic.bmp"), std::string::npos);
  const int high = 0x4F, high_marked = 0x4E;  // HIGH_TEXT, HIGH_DEL_TEXT
  EXPECT_EQ(menus[1]->attr_at(1, 2), high);
  EXPECT_EQ(menus[2]->attr_at(1, 2), high_marked);  // one Del: marked
  EXPECT_EQ(menus[3]->attr_at(1, 2), high);         // three more: unmarked
  EXPECT_TRUE(dir.exists("pic.bmp"));
}

}  // namespace
