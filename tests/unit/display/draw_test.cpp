// The built-in drawing routines: row copies, bank crossing, the resampler,
// the clears, and the guard at the end of the picture.
#include "display/draw.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "display_support.h"
#include "support/program_test.h"

namespace {

using namespace display;
using display_test::enter_row;
using display_test::fill_mode_table;
using display_test::vram_at;
using platform::video_state;

// Fixture whose set-up fills the mode table, because each test picks its screen by row number: row
// 0 is the 320 x 200 mode and rows 1 to 5 are the banked ones.
class Draw : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fill_mode_table();
  }
  // A row of `n` distinct-looking source bytes (index mod 251, plus 1).
  static std::vector<uint8_t> source(int n) {
    // Values run from 1 to 251 and are never 0, so a drawn pixel can be told from untouched
    // memory. The period of 251 does not divide 256, so a row shifted by a power of two does not
    // match by chance.
    std::vector<uint8_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251 + 1);
    return s;
  }
};

TEST_F(Draw, ResampleStepsOfTheExamples) {
  struct Case {
    uint16_t source, dest;
    uint32_t step;
  };
  // The step is source * 256 / dest with the fraction dropped: 1024 * 256 / 640 = 409.6 gives 409,
  // and 800 * 256 / 799 = 256.3 gives 256.
  for (Case c :
       {Case{320, 640, 128}, Case{640, 320, 512}, Case{1024, 640, 409}, Case{800, 799, 256},
        Case{100, 300, 85}, Case{1, 1, 256}, Case{8000, 1280, 1600}}) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.dest));
    EXPECT_EQ(resample_step(c.source, c.dest), c.step);
  }
}

TEST_F(Draw, BankedRowCrossesIntoTheNextBankAtTheWrap) {
  enter_row(2);  // 640 x 480
  auto row = source(640);
  // Taken after the mode is entered, so that only the moves made by the drawing call are counted.
  uint32_t moves = video_state.window_moves;
  displayOps.drawRow(0, 102, 640, row.data());
  // Start offset 65,280: 256 bytes in bank 0, 384 in bank 1 from offset 0.
  for (uint32_t i = 0; i < 640; ++i) ASSERT_EQ(vram_at(65280 + i), row[i]) << i;
  EXPECT_EQ(video_state.window_moves, moves + 1);
  EXPECT_EQ(displayState.currentBank, 1);
}

TEST_F(Draw, BankedRowInsideTheCurrentBankMovesNoWindow) {
  enter_row(2);
  auto row = source(640);
  uint32_t moves = video_state.window_moves;
  displayOps.drawRow(0, 0, 640, row.data());
  EXPECT_EQ(video_state.window_moves, moves);
  for (uint32_t i = 0; i < 640; ++i) ASSERT_EQ(vram_at(i), row[i]);
  // Consecutive rows select each bank once.
  for (int y = 0; y < 480; ++y) displayOps.drawRow(0, static_cast<int16_t>(y), 640, row.data());
  // 640 x 480 is 307,200 bytes, which touch banks 0 to 4. Bank 0 is already selected, so four
  // moves remain.
  EXPECT_EQ(video_state.window_moves, moves + 4);
}

TEST_F(Draw, RowCountIsRoundedDownToFourBytes) {
  // Row 0 draws through the linear routine and row 2 through the banked one; both must round
  // alike. A count of 6 draws 4 pixels, and a count of 3 draws none.
  for (int row : {0, 2}) {
    SCOPED_TRACE(row);
    enter_row(row);
    auto pixels = source(8);
    displayOps.drawRow(10, 1, 6, pixels.data());
    uint32_t at = static_cast<uint32_t>(displayState.screenWidth) + 10;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(vram_at(at + i), pixels[i]);
    EXPECT_EQ(vram_at(at + 4), 0);
    displayOps.drawRow(10, 2, 3, pixels.data());
    EXPECT_EQ(vram_at(at + static_cast<uint32_t>(displayState.screenWidth)), 0);
  }
}

TEST_F(Draw, ARowPastTheRightEdgeContinuesOnTheNextLine) {
  enter_row(0);
  auto pixels = source(40);
  displayOps.drawRow(300, 10, 40, pixels.data());
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(vram_at(10 * 320 + 300 + i), pixels[i]);
}

TEST_F(Draw, ScaledRowReadsTheSourceIndicesOfTheStep) {
  enter_row(2);
  std::vector<uint8_t> row(1024);
  std::iota(row.begin(), row.end(), 0);  // index mod 256
  displayOps.drawScaledRow(0, 0, 1024, 640, row.data());
  // Pixel i shows source index i * 409 / 256: pixel 2 gives 818 / 256 = 3, and pixel 7 gives 2863
  // / 256 = 11.
  const int expected_start[] = {0, 1, 3, 4, 6, 7, 9, 11};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(vram_at(static_cast<uint32_t>(i)), expected_start[i]);
  // 639 * 409 / 256 is 1020, so the dropped fraction of the step leaves source pixels 1021 to 1023
  // unshown.
  EXPECT_EQ(vram_at(639), 1020 % 256);
  for (uint32_t i = 0; i < 640; ++i) ASSERT_EQ(vram_at(i), (i * 409 / 256) % 256);
}

TEST_F(Draw, ScaledRowRepeatsSourcePixelsWhenEnlarging) {
  enter_row(0);
  auto row = source(100);
  displayOps.drawScaledRow(0, 0, 100, 300, row.data());
  // The step is 85, not 85.33, so the first source pixel appears four times: 3 * 85 = 255 is still
  // below 256, while 4 * 85 = 340 reaches index 1.
  const int expected[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(vram_at(static_cast<uint32_t>(i)), row[expected[i]]) << i;
  // 800 -> 799 never shows the last source pixel.
  auto wide = source(800);
  displayOps.drawScaledRow(0, 1, 800, 799, wide.data());
  EXPECT_EQ(vram_at(320 + 319), wide[319]);
}

TEST_F(Draw, ScaledRowAcrossABankShowsTheSamePixelsAsWithout) {
  enter_row(2);
  auto row = source(1024);
  displayOps.drawScaledRow(0, 0, 1024, 640, row.data());
  displayOps.drawScaledRow(0, 102, 1024, 640, row.data());  // crosses at byte 256
  for (uint32_t i = 0; i < 640; ++i) ASSERT_EQ(vram_at(65280 + i), vram_at(i)) << i;
}

TEST_F(Draw, ScaledRowWithoutSourceOrDestinationDrawsNothing) {
  enter_row(2);
  auto row = source(16);
  displayOps.drawScaledRow(0, 0, 16, 0, row.data());
  displayOps.drawScaledRow(0, 0, 0, 16, row.data());
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(vram_at(i), 0);
}

TEST_F(Draw, BankedClearFillsEveryBankFromTheTopDown) {
  enter_row(4);  // 1024 x 768: 13 banks
  video_state.overscan = 9;
  // Only the recorded bank number changes here; the card's window stays where it was.
  displayState.currentBank = 7;
  uint32_t moves = video_state.window_moves;
  displayOps.clearScreen(0x1C5);  // the low byte is the colour
  // Bank 0 first, then 12 down to 0: 14 selections.
  EXPECT_EQ(video_state.window_moves, moves + 14);
  EXPECT_EQ(displayState.currentBank, 0);
  EXPECT_EQ(video_state.window_offset, 0u);
  // A stride of 4093 is just under a sixteenth of a bank, so each bank is sampled at 16 or more
  // places.
  for (uint32_t i = 0; i < 13u * 65536; i += 4093) ASSERT_EQ(vram_at(i), 0xC5) << i;
  EXPECT_EQ(video_state.overscan, 0);
}

TEST_F(Draw, BankCountsOfTheVesaModes) {
  // Each count is the picture size / 65,536, rounded down, plus one. 640 x 480 gives 4 + 1 = 5;
  // 1024 x 768 fills exactly 12 banks and still counts 13.
  const int banks[] = {4, 5, 8, 13, 21};
  for (int row = 1; row <= 5; ++row) {
    SCOPED_TRACE(row);
    enter_row(row);
    uint32_t moves = video_state.window_moves;
    displayOps.clearScreen(3);
    // The extra move is the selection of bank 0 that comes before the downward run.
    EXPECT_EQ(video_state.window_moves, moves + 1 + static_cast<uint32_t>(banks[row - 1]));
  }
}

TEST_F(Draw, LinearClearFills64000BytesAndTheBorder) {
  enter_row(0);
  EXPECT_EQ(displayOps.clearScreen, &clear_screen_linear);
  video_state.overscan = 4;
  displayOps.clearScreen(0x2A);
  EXPECT_EQ(vram_at(0), 0x2A);
  EXPECT_EQ(vram_at(63999), 0x2A);
  EXPECT_EQ(vram_at(64000), 0);
  EXPECT_EQ(video_state.overscan, 0);
}

TEST_F(Draw, PutPixelWritesOneByte) {
  enter_row(0);
  displayOps.putPixel(5, 3, 0x107);
  EXPECT_EQ(vram_at(3 * 320 + 5), 7);
  enter_row(3);
  displayOps.putPixel(10, 100, 9);  // 80,010: bank 1
  EXPECT_EQ(vram_at(100 * 800 + 10), 9);
  EXPECT_EQ(displayState.currentBank, 1);
}

TEST_F(Draw, NothingIsWrittenPastTheEndOfThePicture) {
  // Whatever the offsets: rows below the screen, negative coordinates,
  // huge counts. Only the picture's bytes may change.
  struct Case {
    int row;
    int16_t x, y, count;
  };
  const Case cases[] = {
      {0, 0, 200, 320},   {0, 300, 199, 40},        {0, 0, 205, 320}, {0, -4, -1, 320},
      {0, 0, 0, -4},      {2, 600, 479, 100},       {2, 0, 480, 640}, {2, 0, -1, 640},
      {5, 0, 1023, 1280}, {5, 32767, 32767, 32767}, {1, 0, 399, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + ": " + std::to_string(c.x) + "," + std::to_string(c.y) +
                 " x " + std::to_string(c.count));
    enter_row(c.row);
    const uint32_t picture = static_cast<uint32_t>(displayState.screenWidth) *
                             static_cast<uint32_t>(displayState.screenHeight);
    // Large enough for a count of -4 even when it is taken as the unsigned 16-bit value 65,532.
    std::vector<uint8_t> pixels(65536, 0xAB);
    displayOps.drawRow(c.x, c.y, c.count, pixels.data());
    displayOps.drawScaledRow(c.x, c.y, 1000, c.count, pixels.data());
    displayOps.putPixel(c.x, c.y, 0xAB);
    // This relies on entering a mode leaving the memory zero: the last case has a smaller picture
    // than the row 5 cases before it, whose pixels would otherwise be found here.
    for (uint32_t i = picture; i < video_state.vram.size(); ++i)
      ASSERT_EQ(video_state.vram[i], 0) << i;
  }
}

TEST_F(Draw, ARowCutAtTheEndKeepsItsVisiblePart) {
  enter_row(0);
  auto pixels = source(40);
  displayOps.drawRow(300, 199, 40, pixels.data());
  // The row starts at 199 * 320 + 300 = 63,980, which leaves 20 bytes before the picture ends at
  // 64,000.
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(vram_at(63980 + i), pixels[i]);
  EXPECT_EQ(vram_at(64000), 0);
}

}  // namespace
