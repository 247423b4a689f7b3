// The VGA ports of the virtual card: the DAC and the retrace status.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

using namespace platform;

// Works the card through port_out and port_in and compares the outcome with video_state. The DAC
// ports depend on order: an index is written first, then data bytes in threes, and the index moves
// on after each triple. The status port is polled the way a program waits for retrace. The card is
// global, so it is reset around each test.
class VgaPorts : public ::testing::Test {
 protected:
  void SetUp() override { reset_all({}); }
  void TearDown() override { reset_all({}); }
};

TEST_F(VgaPorts, DacTakesSixBitTriplesAndAdvancesItsIndex) {
  port_out(kPortPelMask, 0xFF);
  port_out(kPortDacWriteIndex, 254);
  // Nine bytes make three entries: 254, 255 and, after the wrap, 0. Of 0xFF the low six bits leave
  // 63, of 0x40 they leave 0.
  const uint8_t values[] = {63, 32, 1, 0xFF, 0x40, 7, 9, 8, 7};
  for (uint8_t v : values) port_out(kPortDacData, v);
  EXPECT_EQ(video_state.dac[254 * 3], 63);
  EXPECT_EQ(video_state.dac[254 * 3 + 1], 32);
  EXPECT_EQ(video_state.dac[254 * 3 + 2], 1);
  EXPECT_EQ(video_state.dac[255 * 3], 0x3F);  // only 6 bits are kept
  EXPECT_EQ(video_state.dac[255 * 3 + 1], 0x00);
  EXPECT_EQ(video_state.dac[255 * 3 + 2], 7);
  EXPECT_EQ(video_state.dac[0], 9);  // the index wraps after 255
  EXPECT_EQ(video_state.dac[1], 8);
  EXPECT_EQ(video_state.dac[2], 7);
  EXPECT_EQ(port_in(kPortPelMask), 0xFF);
}

TEST_F(VgaPorts, DacReadsBackThroughTheReadIndex) {
  port_out(kPortDacWriteIndex, 10);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) port_out(kPortDacData, v);
  // The six bytes filled entries 10 and 11, so reading from 11 starts at the fourth.
  port_out(kPortDacReadIndex, 11);
  EXPECT_EQ(port_in(kPortDacData), 4);
  EXPECT_EQ(port_in(kPortDacData), 5);
  EXPECT_EQ(port_in(kPortDacData), 6);
}

TEST_F(VgaPorts, ChangingAnEntryMarksThePictureChanged) {
  uint32_t serial = video_state.serial;
  port_out(kPortDacWriteIndex, 0);
  port_out(kPortDacData, 1);
  port_out(kPortDacData, 2);
  port_out(kPortDacData, 3);
  // Only growth is required, so the serial may rise by more than one for a triple.
  EXPECT_GT(video_state.serial, serial);
}

TEST_F(VgaPorts, RetraceBitsCycleSoThatEveryEdgeComes) {
  // Starting anywhere in the cycle, each edge a retrace wait looks for comes
  // within a bounded number of reads.
  for (int start = 0; start < 40; ++start) {
    SCOPED_TRACE(start);
    video_state.retrace_counter = static_cast<uint32_t>(start);
    // One count is shared by the three waits, so the limit of 100 covers them together and also
    // ends a wait whose edge never comes.
    int reads = 0;
    while ((port_in(kPortInputStatus1) & kStatusDisplayOff) && reads < 100) ++reads;
    while ((port_in(kPortInputStatus1) & kStatusRetrace) && reads < 100) ++reads;
    while (!(port_in(kPortInputStatus1) & kStatusRetrace) && reads < 100) ++reads;
    EXPECT_LT(reads, 100);
  }
}

TEST_F(VgaPorts, RetraceAlsoSetsTheDisplayOffBit) {
  bool seen_retrace = false;
  for (int i = 0; i < 32; ++i) {
    uint8_t status = port_in(kPortInputStatus1);
    if (status & kStatusRetrace) {
      seen_retrace = true;
      EXPECT_TRUE(status & kStatusDisplayOff);
    }
  }
  // Without this the test would pass if no retrace came in the 32 reads, as the check inside the
  // loop would never run.
  EXPECT_TRUE(seen_retrace);
}

}  // namespace
