// Stand-in for the video card until it lands: text modes only, no VGA.
#include "platform/console.h"
#include "platform/video.h"

namespace platform {

// Keeps the current mode and overscan in one shared record. Setting a mode goes through the
// console first, while the VESA calls and port reads ignore their arguments and give fixed
// answers.
VideoState video_state;

void video_reset() { video_state = {}; }
void bios_set_video_mode(int mode) {
  console_set_mode(mode);
  // Read back from the console, so the record holds what it reports, not the number requested.
  video_state.bios_mode = console_mode();
  video_state.graphics = false;
  ++video_state.serial;
}
int bios_video_mode() { return video_state.bios_mode; }
uint8_t bios_display_combination() { return 0x1A; }
void bios_set_overscan(uint8_t index) { video_state.overscan = index; }
uint16_t vesa_controller_info(uint8_t*) { return 0x0100; }
uint16_t vesa_mode_info(uint16_t, uint8_t*) { return 0x0100; }
uint16_t vesa_set_mode(uint16_t) { return 0x0100; }
uint16_t vesa_window_control(uint8_t, uint8_t, uint16_t) { return 0x0100; }
const char* vesa_oem_string(const uint8_t*) { return ""; }
void port_out(uint16_t, uint8_t) {}
uint8_t port_in(uint16_t) { return 0; }
uint8_t* video_window() { return nullptr; }

}  // namespace platform
