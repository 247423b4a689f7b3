#pragma once
// The virtual VGA card with its VESA BIOS: the BIOS video service, the VESA
// functions 4F00h to 4F05h, the VGA ports and the video memory behind the
// 64 KB window at A000h.

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr uint16_t kVesaOk = 0x004F;   // AX of a VESA call that succeeded
inline constexpr uint32_t kWindowSize = 0x10000;

struct VideoState {
  int bios_mode = 3;                  // BIOS mode in force (text 1/3/7/64, 13h, or a VESA number)
  bool graphics = false;              // a graphics mode is visible
  int width = 0, height = 0;          // the visible graphics mode
  std::vector<uint8_t> vram;          // the card's memory (the profile's size)
  std::array<uint8_t, 256 * 3> dac{}; // 6-bit red, green, blue per entry
  uint8_t pel_mask = 0xFF;
  int dac_write_index = 0;            // next entry written through 3C9h
  int dac_component = 0;              // 0 red, 1 green, 2 blue of that entry
  uint32_t window_offset = 0;         // byte offset of window A into vram
  uint8_t overscan = 0;               // border colour register
  uint32_t retrace_counter = 0;       // drives the 3DAh status bits
  uint32_t serial = 1;                // grows whenever the picture may have changed
};
extern VideoState video_state;

void video_reset();

// BIOS video service.
void bios_set_video_mode(int mode);          // function 00h (AL = mode)
int bios_video_mode();                        // function 0Fh
uint8_t bios_display_combination();           // function 1Ah: AL (1Ah on a VGA)
void bios_set_overscan(uint8_t index);        // function 10h, subfunction 01h

// VESA BIOS. Each returns AX.
uint16_t vesa_controller_info(uint8_t* buffer);          // 4F00h into a 256+ byte buffer
uint16_t vesa_mode_info(uint16_t mode, uint8_t* buffer); // 4F01h into a 256-byte buffer
uint16_t vesa_set_mode(uint16_t mode);                   // 4F02h
uint16_t vesa_window_control(uint8_t bh, uint8_t bl, uint16_t dx);  // 4F05h
// The text behind the OEM string far pointer of a 4F00h buffer.
const char* vesa_oem_string(const uint8_t* controller_info);

// VGA ports 3C6h, 3C8h, 3C9h, 3DAh.
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);

// The 64 KB graphics window at A000h (into vram at the window position).
uint8_t* video_window();
// Marks the picture as changed after writes through the window.
inline void video_touched() { ++video_state.serial; }

}  // namespace platform
