// The shipped display driver end to end: start-up with it in the side-file
// directory, its modes in the menu and the viewer, the graphics dumps of
// its modes, its shutdown at a normal end, and where it is looked for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "display_e2e.h"
#include "mkdrv/drv_writer.h"
#include "support/bmp_writer.h"
#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using display_e2e::dac_color;
using display_e2e::graphics_screens;
using display_e2e::Indexed;
using display_e2e::pattern;
using display_e2e::Screen;
using skimmo_test::run_skimmo;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

const std::string kLoading = "Loading SKMPX_DRV...\n\n";
const std::string kVersionLine = "SKIMMO wide-screen driver Version:   1.00\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the files of build/drivers/ into `dir`, as a user enables the driver.
void install_driver(const TempDir& dir) {
  for (const char* name : {"SKIMMO.DRV", "skimmo-wide.so"})
    dir.write(name, read_file(std::string(SKIMMO_DRIVERS_DIR) + "/" + name));
}

std::vector<uint8_t> test_palette() {
  std::vector<uint8_t> p;
  for (int i = 0; i < 256; ++i) {
    p.push_back(static_cast<uint8_t>(i));
    p.push_back(static_cast<uint8_t>(255 - i));
    p.push_back(static_cast<uint8_t>((i * 37) & 255));
  }
  return p;
}

std::string gif_file(const Indexed& img, const std::vector<uint8_t>& palette) {
  testsupport::GifFile f;
  f.screenWidth = img.width;
  f.screenHeight = img.height;
  f.globalPalette = palette;
  testsupport::GifImage image;
  image.width = img.width;
  image.height = img.height;
  image.pixels = img.pixels;
  f.images.push_back(image);
  return display_e2e::bytes_to_string(testsupport::encode_gif(f));
}

// A run in `images` with the driver's files in `home` and its trace kept.
struct DriverRun {
  TempDir home, images;
  RunResult run;
  std::string trace() const { return read_file(home.file("trace.txt")); }
  void start(const std::string& keys, std::vector<std::string> args = {},
             const std::string& machine = "") {
    RunOptions o;
    if (!machine.empty()) o.env["SKIMMO_MACHINE"] = machine;
    o.args = std::move(args);
    o.input = keys;
    o.cwd = images.path();
    o.home = home.path();
    o.env["SKIMMO_DRIVER_TRACE"] = home.file("trace.txt");
    run = run_skimmo(o);
  }
};

// The screen shows `img` with its top-left pixel at (left, top), index 0
// around it; where the image is larger than the screen, its top-left part.
::testing::AssertionResult shows_image(const Screen& s, const Indexed& img, int left, int top) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      int ix = x - left, iy = y - top;
      bool inside = ix >= 0 && ix < img.width && iy >= 0 && iy < img.height;
      int expected = inside ? img.at(ix, iy) : 0;
      if (s.at(x, y) != expected)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << int(s.at(x, y)) << ", not " << expected;
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult has_palette(const Screen& s, const std::vector<uint8_t>& rgb) {
  for (size_t i = 0; i * 3 < rgb.size(); ++i)
    if (s.color(static_cast<int>(i)) != dac_color(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]))
      return ::testing::AssertionFailure() << "palette entry " << i;
  return ::testing::AssertionSuccess();
}

TEST(DriverE2E, StartUpWritesTheDriverLinesAndTheModesMenuListsItsRows) {
  DriverRun r;
  install_driver(r.home);
  r.start("Alt-M Esc Esc");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.out.rfind(kLoading + kVersionLine, 0), 0u) << r.run.out;
  const char* names[] = {"1280 x 720 x 256 ", "1366 x 768 x 256 ", "1600 x 900 x 256 ",
                         "1920 x 1080 x 256", "2560 x 1440 x 256", "3840 x 2160 x 256"};
  const skimmo_test::Dump* menu = nullptr;
  for (const auto& d : r.run.dumps)
    if (!d.graphics && d.text.find("Modes") != std::string::npos) menu = &d;
  ASSERT_NE(menu, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_NE(menu->row(11 + i).find(names[i]), std::string::npos) << i;
  EXPECT_EQ(r.trace(), "init\nshutdown\n") << "ESC from the file menu shuts the driver down";
}

TEST(DriverE2E, AFullHdGifIsShownInItsModeAndTabWalksTheSixRows) {
  DriverRun r;
  install_driver(r.home);
  const Indexed img = pattern(1920, 1080, 256);
  const std::vector<uint8_t> palette = test_palette();
  r.images.write("WIDE.GIF", gif_file(img, palette));
  r.start("Down Enter Tab Tab Tab Tab Tab Tab Esc Esc");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  std::vector<Screen> screens = graphics_screens(r.run);
  ASSERT_EQ(screens.size(), 7u);
  struct Seen {
    int width, height, left, top;
  };
  // Row 3, then 4, 5, 0, 1, 2 and 3 again; a larger mode centres the image,
  // a smaller one shows its top-left part.
  const Seen seen[] = {{1920, 1080, 0, 0}, {2560, 1440, 320, 180}, {3840, 2160, 960, 540},
                       {1280, 720, 0, 0},  {1366, 768, 0, 0},      {1600, 900, 0, 0},
                       {1920, 1080, 0, 0}};
  for (size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screens[i].width, seen[i].width);
    EXPECT_EQ(screens[i].height, seen[i].height);
    EXPECT_TRUE(shows_image(screens[i], img, seen[i].left, seen[i].top));
    EXPECT_TRUE(has_palette(screens[i], palette));
  }
  EXPECT_EQ(r.trace(),
            "init\nsetMode 3\nsetMode 4\nsetMode 5\nsetMode 0\nsetMode 1\nsetMode 2\nsetMode 3\n"
            "shutdown\n");
}

TEST(DriverE2E, ALargerImageIsFittedIntoTheLargestMode) {
  DriverRun r;
  install_driver(r.home);
  const Indexed img = pattern(5000, 3000, 256);
  testsupport::BmpImage b;
  b.width = img.width;
  b.height = img.height;
  b.bits = 8;
  b.pixels = img.pixels;
  b.palette = test_palette();
  r.images.write("HUGE.BMP", display_e2e::bytes_to_string(testsupport::encode_bmp(b)));
  r.start("Down Enter Esc Esc");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  std::vector<Screen> screens = graphics_screens(r.run);
  ASSERT_EQ(screens.size(), 1u);
  const Screen& s = screens[0];
  ASSERT_EQ(s.width, 3840);
  ASSERT_EQ(s.height, 2160);
  // k = 3000 / 2160 in single precision: 3600 x 2160, centred at (120, 0).
  // Row r shows image row r * v / 256 with v = 355; column i shows image
  // column i * step / 256 with the resampler's step for 5000 -> 3600, 355.
  const int w = 3600, x0 = 120;
  const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(3000.0f / 2160.0f * 256.0f));
  const uint32_t q = 5000 / w, rem = 5000 % w, f = (rem * 65537u) / w, step = q * 256 + (f >> 8);
  ASSERT_EQ(v, 355u);
  ASSERT_EQ(step, 355u);
  int wrong = 0;
  for (int y = 0; y < s.height && wrong < 5; ++y)
    for (int x = 0; x < s.width && wrong < 5; ++x) {
      int expected = 0;
      if (x >= x0 && x < x0 + w)
        expected = img.at(static_cast<int>(static_cast<uint32_t>(x - x0) * step >> 8),
                          static_cast<int>(static_cast<uint32_t>(y) * v >> 8));
      if (s.at(x, y) != expected) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(s.at(x, y)) << ", not "
                      << expected;
        ++wrong;
      }
    }
  EXPECT_EQ(r.trace(), "init\nsetMode 5\nshutdown\n");
}

// The driver stands in for the VGA check: a machine without a VGA or a
// VESA BIOS runs with it, and ends with code 12 without it.
TEST(DriverE2E, ADriverNeedsNoVgaCard) {
  DriverRun with_driver;
  install_driver(with_driver.home);
  with_driver.images.write("PIC.GIF", gif_file(pattern(100, 80, 16), test_palette()));
  with_driver.start("Down Enter Esc Esc", {}, "vga=0,vesa=none");
  EXPECT_EQ(with_driver.run.status, 0) << with_driver.run.err;
  std::vector<Screen> screens = graphics_screens(with_driver.run);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].width, 1280);

  DriverRun without;
  without.start("Esc", {}, "vga=0,vesa=none");
  EXPECT_EQ(without.run.status, 12);
  EXPECT_NE(without.run.err.find("Requires VGA card."), std::string::npos);
}

TEST(DriverE2E, ABreakEndsTheRunWithoutTheDriversShutdown) {
  DriverRun r;
  install_driver(r.home);
  r.start("break");
  EXPECT_EQ(r.run.status, 3);
  EXPECT_EQ(r.trace(), "init\n");
}

TEST(DriverE2E, ACommandFileLoadsTheDriverBeforeItsFirstImage) {
  DriverRun r;
  install_driver(r.home);
  r.images.write("PIC.GIF", gif_file(pattern(100, 80, 16), test_palette()));
  r.images.write("SHOW.TXT", "# a show of one image\nPIC.GIF         1\n");
  r.start("", {"-cSHOW.TXT"});
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_NE(r.run.out.find(kLoading + kVersionLine), std::string::npos) << r.run.out;
  EXPECT_EQ(r.trace(), "init\nsetMode 0\nshutdown\n");
  std::vector<Screen> screens = graphics_screens(r.run);
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens[0].width, 1280);
}

// A driver whose mode set fails: the number is printed, the screen stays
// in text mode, and the run goes on to its normal end.
TEST(DriverE2E, AFailingModeSetIsPrintedAndTheMenuGoesOn) {
  DriverRun r;
  r.home.write("probe.so", read_file(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/probe.so"));
  drvfile::DriverLayout layout;
  layout.name = "Failing probe";
  layout.sharedObject = "probe.so";
  layout.entries = {{1, "probe_set_mode_fails"}, {12, "probe_init"}, {13, "probe_shutdown"}};
  for (int i = 0; i < 6; ++i) layout.rows[static_cast<size_t>(i)] = {1, 640, 480, "probe"};
  r.home.write("SKIMMO.DRV", display_e2e::bytes_to_string(drvfile::encode_driver_file(layout)));
  r.images.write("PIC.GIF", gif_file(pattern(100, 80, 16), test_palette()));
  r.start("Down Enter Esc Enter Esc Esc");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_NE(r.run.err.find("Error opening driver:  3\n"), std::string::npos) << r.run.err;
  EXPECT_TRUE(graphics_screens(r.run).empty()) << "no graphics mode was entered";
  EXPECT_EQ(r.trace(), "connect 1\ninit\nsetMode 0 fails\nsetMode 0 fails\nshutdown\n");
  EXPECT_NE(r.run.last().text.find("SKIMMO Version 7.00"), std::string::npos);
}

// The driver is looked for beside the configuration file only: the
// current directory and the image's directory do not count, and the
// shared object must sit beside the DRV file.
TEST(DriverE2E, DriverFilesElsewhereAreNotLoaded) {
  {
    DriverRun r;
    install_driver(r.images);  // the current directory, which holds the images
    r.images.write("PIC.GIF", gif_file(pattern(100, 80, 16), test_palette()));
    r.start("Alt-M Esc Esc");
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.run.out.find("SKMPX_DRV"), std::string::npos) << r.run.out;
    bool builtin_menu = false;
    for (const auto& d : r.run.dumps)
      if (!d.graphics && d.row(11).find("320 x 200 x 256") != std::string::npos)
        builtin_menu = true;
    EXPECT_TRUE(builtin_menu);
    EXPECT_FALSE(r.home.exists("trace.txt"));
  }
  {
    DriverRun r;
    r.home.write("SKIMMO.DRV", read_file(std::string(SKIMMO_DRIVERS_DIR) + "/SKIMMO.DRV"));
    install_driver(r.images);  // the shared object only in the current directory
    r.start("Esc");
    EXPECT_EQ(r.run.status, 0);
    EXPECT_NE(r.run.out.find(kLoading), std::string::npos);
    EXPECT_EQ(r.run.out.find("Version:"), std::string::npos);
    EXPECT_NE(r.run.err.find("Un-recognized driver type.\n"), std::string::npos) << r.run.err;
    EXPECT_FALSE(r.home.exists("trace.txt"));
  }
}

}  // namespace
