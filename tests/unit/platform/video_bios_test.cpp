// The BIOS video service of the virtual card: mode sets, the default
// palette, the display-combination query and the window.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"

namespace {

using platform::video_state;

// Checks the virtual card's BIOS calls by making a call and then reading the result back from the
// shared video_state, the mode query and the console queries. That state is global, so the fixture
// resets the machine to a default profile on both sides of a test, and a test that needs another
// card resets again with its own profile. Where a call has to clear something, the test first
// dirties it, or the check would prove nothing.
class VideoBios : public ::testing::Test {
 protected:
  void SetUp() override { platform::reset_all({}); }
  void TearDown() override { platform::reset_all({}); }
};

TEST_F(VideoBios, DefaultPaletteHasTheVgaLayout) {
  const auto& p = platform::default_vga_palette();
  struct Entry {
    int index;
    uint8_t r, g, b;  // 6-bit
  };
  // The EGA colours, the grey scale, the hue groups and the blacks.
  const Entry cases[] = {
      {0, 0x00, 0x00, 0x00},   {1, 0x00, 0x00, 0x2A},   {6, 0x2A, 0x15, 0x00},
      {7, 0x2A, 0x2A, 0x2A},   {15, 0x3F, 0x3F, 0x3F},  {16, 0x00, 0x00, 0x00},
      {23, 0x18, 0x18, 0x18},  {31, 0x3F, 0x3F, 0x3F},  {32, 0x00, 0x00, 0x3F},
      {33, 0x10, 0x00, 0x3F},  {36, 0x3F, 0x00, 0x3F},  {37, 0x3F, 0x00, 0x2F},
      {40, 0x3F, 0x00, 0x00},  {44, 0x3F, 0x3F, 0x00},  {45, 0x2F, 0x3F, 0x00},
      {48, 0x00, 0x3F, 0x00},  {52, 0x00, 0x3F, 0x3F},  {55, 0x00, 0x10, 0x3F},
      {56, 0x1F, 0x1F, 0x3F},  {57, 0x27, 0x1F, 0x3F},  {80, 0x2D, 0x2D, 0x3F},
      {104, 0x00, 0x00, 0x1C}, {105, 0x07, 0x00, 0x1C}, {128, 0x0E, 0x0E, 0x1C},
      {152, 0x14, 0x14, 0x1C}, {176, 0x00, 0x00, 0x10}, {200, 0x08, 0x08, 0x10},
      {224, 0x0B, 0x0B, 0x10}, {247, 0x0B, 0x0C, 0x10}, {248, 0, 0, 0},
      {255, 0, 0, 0},
  };
  for (const Entry& e : cases) {
    SCOPED_TRACE(e.index);
    // The palette is one flat array of three bytes per entry, so entry 247 is read from bytes 741
    // to 743.
    EXPECT_EQ(p[e.index * 3], e.r);
    EXPECT_EQ(p[e.index * 3 + 1], e.g);
    EXPECT_EQ(p[e.index * 3 + 2], e.b);
  }
  // The table samples only some entries; this holds every byte to the 6-bit range of the DAC.
  EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](uint8_t v) { return v <= 63; }));
}

TEST_F(VideoBios, Mode13hShowsAClearedGraphicsScreenWithDefaultColours) {
  // Values the mode set has to undo: dac[3] is the red of entry 1, which is 0 by default.
  video_state.vram[100] = 7;
  video_state.dac[3] = 1;
  video_state.overscan = 5;
  uint32_t serial = video_state.serial;
  platform::bios_set_video_mode(0x13);
  EXPECT_TRUE(video_state.graphics);
  EXPECT_EQ(video_state.width, 320);
  EXPECT_EQ(video_state.height, 200);
  EXPECT_EQ(platform::bios_video_mode(), 0x13);
  EXPECT_EQ(video_state.vram[100], 0);
  EXPECT_EQ(video_state.dac, platform::default_vga_palette());
  EXPECT_EQ(video_state.overscan, 0);
  EXPECT_GT(video_state.serial, serial);
  EXPECT_EQ(platform::video_window(), video_state.vram.data());
}

TEST_F(VideoBios, ModeSetWithBit7KeepsTheMemory) {
  platform::bios_set_video_mode(0x13);
  video_state.vram[5] = 9;
  // 0x93 is 0x13 with bit 7 (0x80) added, so the same mode is set without the clearing.
  platform::bios_set_video_mode(0x93);
  EXPECT_TRUE(video_state.graphics);
  EXPECT_EQ(video_state.vram[5], 9);
}

TEST_F(VideoBios, TextModesGoToTheConsole) {
  struct Case {
    int set, mode, rows;
  };
  for (Case c :
       {Case{3, 3, 25}, Case{7, 7, 25}, Case{64, 64, 50}, Case{1, 1, 25}, Case{2, 3, 25}}) {
    SCOPED_TRACE(c.set);
    // Starting each round in graphics makes the cleared graphics flag below the work of the text
    // mode set. Of these modes only 2 reads back as another number, 3.
    platform::bios_set_video_mode(0x13);
    platform::bios_set_video_mode(c.set);
    EXPECT_FALSE(video_state.graphics);
    EXPECT_EQ(platform::bios_video_mode(), c.mode);
    EXPECT_EQ(platform::console_mode(), c.mode);
    EXPECT_EQ(platform::console_rows(), c.rows);
  }
}

TEST_F(VideoBios, DisplayCombinationAnswersByTheProfile) {
  EXPECT_EQ(platform::bios_display_combination(), 0x1A);
  platform::MachineProfile no_vga;
  no_vga.vga = false;
  platform::reset_all(no_vga);
  EXPECT_NE(platform::bios_display_combination(), 0x1A);
}

TEST_F(VideoBios, MemoryFollowsTheProfile) {
  platform::MachineProfile small;
  small.vram_kb = 512;
  platform::reset_all(small);
  EXPECT_EQ(video_state.card_bytes, 512u * 1024);
  // The buffer reaches at least one window past the card's own memory, so its size must not be
  // taken for the card's.
  EXPECT_GE(video_state.vram.size(), 512u * 1024 + platform::kWindowSize);
}

TEST_F(VideoBios, OverscanRegisterHoldsItsIndex) {
  platform::bios_set_overscan(4);
  EXPECT_EQ(video_state.overscan, 4);
}

}  // namespace
