// The VGA registers the program reaches: the DAC (PEL mask, read and write
// index, data) and input status register 1 with its retrace bits.
#include "platform/video.h"

namespace platform {

namespace {

// Reads of 3DAh in one cycle of the picture: the first kDrawnReads show
// scan lines being drawn, with the display-off bit flickering as each
// line's horizontal retrace comes and goes; the rest are the vertical
// retrace. A loop waiting for either edge therefore ends within one cycle.
constexpr uint32_t kCycleReads = 16;
constexpr uint32_t kDrawnReads = 12;

uint8_t input_status() {
  uint32_t phase = video_state.retrace_counter++ % kCycleReads;
  if (phase >= kDrawnReads) return kStatusRetrace | kStatusDisplayOff;
  return (phase & 1) ? kStatusDisplayOff : uint8_t{0};
}

}  // namespace

void port_out(uint16_t port, uint8_t value) {
  VideoState& v = video_state;
  switch (port) {
    case kPortPelMask:
      v.pel_mask = value;
      break;
    case kPortDacReadIndex:
      v.dac_read_index = value;
      v.dac_read_component = 0;
      break;
    case kPortDacWriteIndex:
      v.dac_write_index = value;
      v.dac_component = 0;
      break;
    case kPortDacData:
      // The DAC keeps 6 bits a component; after blue the index moves on.
      v.dac[v.dac_write_index * 3 + v.dac_component] = value & 0x3F;
      if (++v.dac_component == 3) {
        v.dac_component = 0;
        v.dac_write_index = (v.dac_write_index + 1) & 0xFF;
        // The picture changes once per entry, not per component.
        ++v.serial;
      }
      break;
    default:
      break;  // registers the card has but the program never programs
  }
}

uint8_t port_in(uint16_t port) {
  VideoState& v = video_state;
  switch (port) {
    case kPortPelMask:
      return v.pel_mask;
    case kPortDacData: {
      uint8_t value = v.dac[v.dac_read_index * 3 + v.dac_read_component];
      if (++v.dac_read_component == 3) {
        v.dac_read_component = 0;
        v.dac_read_index = (v.dac_read_index + 1) & 0xFF;
      }
      return value;
    }
    case kPortInputStatus1:
      return input_status();
    default:
      return 0xFF;  // an unused port reads as all ones
  }
}

}  // namespace platform
