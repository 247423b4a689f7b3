// The VESA BIOS of the virtual card: controller and mode information, mode
// set and window control by the machine profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

using platform::video_state;

// Calls the VESA functions of the virtual card directly and checks their status, the information
// blocks they fill and the shared video_state. A test usually resets the platform with a profile
// parsed from text, then sets a mode and moves the window, since window control works only in a
// VESA mode. Words in the blocks are put together from two bytes, low byte first, so neither
// alignment nor the host's byte order matters.
uint16_t word_at(const uint8_t* b, int offset) {
  return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

// A misspelt setting would otherwise just leave its default in place, so any parse error fails the
// test that passed the text.
platform::MachineProfile profile(const char* text) {
  std::string error;
  platform::MachineProfile p = platform::parse_machine_profile(text, &error);
  EXPECT_EQ(error, "");
  return p;
}

class Vesa : public ::testing::Test {
 protected:
  void SetUp() override { platform::reset_all({}); }
  // video_state is global, so the card is reset afterwards too and no mode or profile reaches the
  // next test.
  void TearDown() override { platform::reset_all({}); }
  uint8_t buffer[258] = {};
};

TEST_F(Vesa, ControllerInfoNamesTheCard) {
  platform::reset_all(profile("vram=1024,oem=Acme Super VGA"));
  ASSERT_EQ(platform::vesa_controller_info(buffer), platform::kVesaOk);
  EXPECT_EQ(std::memcmp(buffer, "VESA", 4), 0);
  // 1024 KB divided by 64 KB gives 16.
  EXPECT_EQ(word_at(buffer, 0x12), 16);  // TotalMemory in 64 KB units
  EXPECT_STREQ(platform::vesa_oem_string(buffer), "Acme Super VGA");
}

TEST_F(Vesa, NoVesaBiosLeavesAxAndTheBuffer) {
  platform::reset_all(profile("vesa=none"));
  EXPECT_NE(platform::vesa_controller_info(buffer), platform::kVesaOk);
  // The fixture's buffer starts zeroed, so a 0 here shows that no signature was written.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_NE(platform::vesa_mode_info(0x101, buffer), platform::kVesaOk);
  EXPECT_NE(platform::vesa_set_mode(0x101), platform::kVesaOk);
  EXPECT_FALSE(video_state.graphics);
}

TEST_F(Vesa, ModeInfoSucceedsForTheFiveModesAndMarksOnlyOfferedOnes) {
  platform::reset_all(profile("vesa=101+103+105,gran=105:4"));
  struct Case {
    uint16_t mode;
    bool offered;
    uint16_t granularity, width, height;
  };
  const Case cases[] = {{0x100, false, 64, 640, 400},
                        {0x101, true, 64, 640, 480},
                        {0x103, true, 64, 800, 600},
                        {0x105, true, 4, 1024, 768},
                        {0x107, false, 64, 1280, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The filler makes a field that was never written read as 0xEEEE, which matches no expected
    // value. Its lowest bit is 0, so an offered mode must really set that bit.
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(platform::vesa_mode_info(c.mode, buffer), platform::kVesaOk);
    EXPECT_EQ((word_at(buffer, 0) & 1) != 0, c.offered);
    EXPECT_EQ(word_at(buffer, 4), c.granularity);
    // At 8 bits per pixel a line takes as many bytes as it has pixels.
    EXPECT_EQ(word_at(buffer, 16), c.width);  // BytesPerScanLine
    EXPECT_EQ(word_at(buffer, 18), c.width);
    EXPECT_EQ(word_at(buffer, 20), c.height);
    EXPECT_EQ(buffer[25], 8);  // bits per pixel
  }
  // Unlike a known mode that is merely not offered, these numbers get no information block at all.
  for (uint16_t other : {0x102, 0x104, 0x106, 0x13, 0x110}) {
    SCOPED_TRACE(other);
    EXPECT_NE(platform::vesa_mode_info(other, buffer), platform::kVesaOk);
  }
}

TEST_F(Vesa, AModeLargerThanTheMemoryIsNotSupported) {
  // Mode 107h needs 1280 * 1024 = 1310720 bytes, more than the 1048576 of this card; mode 105h
  // needs 786432 and fits.
  platform::reset_all(profile("vram=1024"));
  ASSERT_EQ(platform::vesa_mode_info(0x107, buffer), platform::kVesaOk);
  EXPECT_EQ(word_at(buffer, 0) & 1, 0);
  EXPECT_NE(platform::vesa_set_mode(0x107), platform::kVesaOk);
  ASSERT_EQ(platform::vesa_mode_info(0x105, buffer), platform::kVesaOk);
  EXPECT_EQ(word_at(buffer, 0) & 1, 1);
}

TEST_F(Vesa, SetModeEntersOfferedModesOnly) {
  platform::reset_all(profile("vesa=101"));
  EXPECT_NE(platform::vesa_set_mode(0x103), platform::kVesaOk);
  EXPECT_FALSE(video_state.graphics);
  // A stray byte, to show that the mode set clears the memory.
  video_state.vram[1000] = 3;
  ASSERT_EQ(platform::vesa_set_mode(0x101), platform::kVesaOk);
  EXPECT_TRUE(video_state.graphics);
  EXPECT_EQ(video_state.width, 640);
  EXPECT_EQ(video_state.height, 480);
  EXPECT_EQ(platform::bios_video_mode(), 0x101);
  EXPECT_EQ(video_state.vram[1000], 0);
  EXPECT_EQ(video_state.dac, platform::default_vga_palette());
  // A standard mode through 4F02h is a BIOS mode set.
  ASSERT_EQ(platform::vesa_set_mode(0x13), platform::kVesaOk);
  EXPECT_EQ(video_state.width, 320);
}

TEST_F(Vesa, WindowMovesInGranularitySteps) {
  platform::reset_all(profile("gran=105:4"));
  ASSERT_EQ(platform::vesa_set_mode(0x105), platform::kVesaOk);
  // Position 16 in steps of 4 KB is byte 65536.
  ASSERT_EQ(platform::vesa_window_control(0, 0, 16), platform::kVesaOk);
  EXPECT_EQ(video_state.window_offset, 65536u);
  EXPECT_EQ(platform::video_window(), video_state.vram.data() + 65536);
  uint16_t position = 0;
  ASSERT_EQ(platform::vesa_window_control(1, 0, 0, &position), platform::kVesaOk);
  EXPECT_EQ(position, 16);
  ASSERT_EQ(platform::vesa_set_mode(0x101), platform::kVesaOk);
  // Mode 101h keeps the default step of 64 KB, so position 2 is byte 131072.
  ASSERT_EQ(platform::vesa_window_control(0, 0, 2), platform::kVesaOk);
  EXPECT_EQ(video_state.window_offset, 2u * 65536);
  EXPECT_NE(platform::vesa_window_control(0, 1, 0), platform::kVesaOk);  // no window B
}

TEST_F(Vesa, AWindowPastTheMemoryDiscardsItsWrites) {
  platform::reset_all(profile("vram=1024"));
  ASSERT_EQ(platform::vesa_set_mode(0x101), platform::kVesaOk);
  // 200 steps of 64 KB are 13107200 bytes, far past the 1 MB card. The call still succeeds, and
  // the window must point at writable memory beyond card_bytes.
  ASSERT_EQ(platform::vesa_window_control(0, 0, 200), platform::kVesaOk);
  uint8_t* window = platform::video_window();
  ASSERT_GE(window, video_state.vram.data() + video_state.card_bytes);
  std::memset(window, 0x55, platform::kWindowSize);  // stays inside what the card holds
  for (uint32_t i = 0; i < video_state.card_bytes; ++i) ASSERT_EQ(video_state.vram[i], 0);
}

TEST_F(Vesa, WindowControlIsRefusedOutsideVesaModes) {
  // A mode set through the BIOS call offers no window control, and the refused call must leave the
  // offset at 0.
  platform::bios_set_video_mode(0x13);
  EXPECT_NE(platform::vesa_window_control(0, 0, 1), platform::kVesaOk);
  EXPECT_EQ(video_state.window_offset, 0u);
}

}  // namespace
