// The palette and its colour modes.
#include "display/palette.h"

#include <gtest/gtest.h>

#include <array>

#include "app/app.h"
#include "display/display.h"
#include "support/program_test.h"

namespace {

using namespace display;
using platform::video_state;

// Colours go in through set_palette or set_image_palette, and the tests read back what reached the
// DAC table in video_state. With a display driver installed, the same call must go to the driver
// and leave that table alone.
class Palette : public skimmo_test::ProgramTest {
 protected:
  // The table is flat with three bytes per entry, so entry 1 sits at offsets 3 to 5.
  std::array<uint8_t, 3> dac(int index) const {
    return {video_state.dac[index * 3], video_state.dac[index * 3 + 1],
            video_state.dac[index * 3 + 2]};
  }
};

TEST_F(Palette, ColourModesProgramTheTable) {
  struct Case {
    char mode;
    std::array<uint8_t, 3> in, out;
  };
  // Eight-bit input loses its two low bits: 255, 128, 7 becomes 63, 32, 1. The tinted modes
  // replace the colour by its luminance and put that in their own channels, so pure green in 'Y'
  // gives 37 in both green and blue. Lower-case 'g', 'O' and 'X' give the same plain conversion as
  // mode 0.
  const Case cases[] = {
      {0, {255, 128, 7}, {63, 32, 1}}, {'G', {255, 255, 255}, {61, 61, 61}},
      {'G', {0, 0, 255}, {6, 6, 6}},   {'R', {255, 0, 0}, {18, 0, 0}},
      {'N', {0, 255, 0}, {0, 37, 0}},  {'B', {255, 255, 255}, {0, 0, 61}},
      {'Y', {0, 255, 0}, {0, 37, 37}}, {'g', {255, 128, 7}, {63, 32, 1}},
      {'O', {10, 20, 30}, {2, 5, 7}},  {'X', {4, 8, 12}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Mode 0 is a NUL character, which would not be readable in the trace, so it is shown as the
    // digit '0'.
    SCOPED_TRACE(std::string("mode ") + (c.mode ? c.mode : '0'));
    settings::set_color_mode(c.mode);
    set_palette(0, 1, c.in.data());
    EXPECT_EQ(dac(0), c.out);
  }
}

TEST_F(Palette, IgnoreModeLeavesTheTableAlone) {
  const uint8_t first[] = {255, 0, 0};
  const uint8_t second[] = {0, 0, 255};
  set_palette(0, 1, first);
  settings::set_color_mode('I');
  set_palette(0, 1, second);
  EXPECT_EQ(dac(0), (std::array<uint8_t, 3>{63, 0, 0}));
}

TEST_F(Palette, OnlyThePalettesEntriesChange) {
  auto before = video_state.dac;
  const uint8_t two[] = {4, 8, 12, 16, 20, 24};
  set_palette(0, 2, two);
  EXPECT_EQ(dac(0), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(dac(1), (std::array<uint8_t, 3>{4, 5, 6}));
  // Two entries cover bytes 0 to 5, so the untouched part starts at 6.
  for (size_t i = 6; i < before.size(); ++i) ASSERT_EQ(video_state.dac[i], before[i]);
  EXPECT_EQ(video_state.pel_mask, 0xFF);
}

TEST_F(Palette, TheCallersPaletteIsNotChanged) {
  uint8_t palette[] = {255, 255, 255};
  settings::set_color_mode('G');
  set_palette(0, 1, palette);
  EXPECT_EQ(palette[0], 255);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);  // the working copy is released
}

TEST_F(Palette, MissingOrEmptyPalettesChangeNothing) {
  auto before = video_state.dac;
  // The count is valid here, so only a check of the pointer can stop the load; the next two calls
  // pass a valid pointer with a zero and a negative count.
  set_palette(0, 4, nullptr);
  const uint8_t one[] = {1, 2, 3};
  set_palette(0, 0, one);
  set_palette(0, -5, one);
  EXPECT_EQ(video_state.dac, before);
}

TEST_F(Palette, LuminanceTruncatesEachTerm) {
  // The terms are 18 + 37 + 6, each cut to a whole number before the sum, so full white gives 61
  // and not 63.
  EXPECT_EQ(luminance(63, 63, 63), 61);
  EXPECT_EQ(luminance(0, 0, 63), 6);
  EXPECT_EQ(luminance(63, 0, 0), 18);
  EXPECT_EQ(luminance(0, 63, 0), 37);
  EXPECT_EQ(luminance(3, 3, 3), 1);  // 0 + 1 + 0
}

const uint8_t* driver_palette = nullptr;
int16_t driver_first = -1, driver_count = -1;
std::array<uint8_t, 6> driver_copy{};
int16_t driver_set_palette(int16_t first, int16_t count, const uint8_t* rgb6) {
  driver_first = first;
  driver_count = count;
  driver_palette = rgb6;
  // The six bytes are copied during the call because the pointer is to a working copy that
  // set_palette releases. A caller must therefore pass two full entries.
  for (int i = 0; i < 6; ++i) driver_copy[static_cast<size_t>(i)] = rgb6[i];
  return 0;
}

TEST_F(Palette, ADriverReceivesTheWorkingCopy) {
  displayState.driverLoaded = true;
  displayOps.setPalette = driver_set_palette;
  auto before = video_state.dac;
  const uint8_t two[] = {255, 0, 0, 0, 255, 0};
  settings::set_color_mode('R');
  set_palette(0, 2, two);
  EXPECT_EQ(driver_first, 0);
  EXPECT_EQ(driver_count, 2);
  // Only the address is compared; the saved pointer is not read after the call.
  EXPECT_NE(driver_palette, two);
  EXPECT_EQ(driver_copy, (std::array<uint8_t, 6>{18, 0, 0, 37, 0, 0}));
  EXPECT_EQ(video_state.dac, before);  // the VGA is not programmed
}

TEST_F(Palette, ImagePaletteChoosesOwnOrGlobalColours) {
  image::imageInfo.palette[0] = 252;
  image::imageInfo.colors = 1;
  image::imageInfo.globalPalette[0] = 128;
  image::imageInfo.globalColors = 1;
  image::imageInfo.hasPalette = 1;
  set_image_palette();
  // 252 in the image's own palette gives 63, and 128 in the global one gives 32, so the red value
  // tells which was used.
  EXPECT_EQ(dac(0)[0], 63);
  image::imageInfo.hasPalette = 0;
  set_image_palette();
  EXPECT_EQ(dac(0)[0], 32);
}

}  // namespace
