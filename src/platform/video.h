#pragma once
// The virtual VGA card with its VESA BIOS: the BIOS video service, the VESA
// functions 4F00h to 4F05h, the VGA ports and the video memory behind the
// 64 KB window at A000h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct skimmo_display_host;

namespace platform {

inline constexpr uint16_t kVesaOk = 0x004F;      // AX of a VESA call that succeeded
inline constexpr uint16_t kVesaFailed = 0x014F;  // AX of a VESA call the BIOS refused
inline constexpr uint32_t kWindowSize = 0x10000;
inline constexpr int kModeVga256 = 0x13;  // BIOS mode 13h, 320 x 200 x 256

// Memory that reads as zeros until it is written, had from the host as
// untouched pages: a card of several megabytes costs nothing until a mode
// draws on it, and clearing gives the pages back instead of filling them.
class VideoMemory {
 public:
  VideoMemory() = default;
  explicit VideoMemory(size_t bytes);
  VideoMemory(VideoMemory&& other) noexcept { *this = std::move(other); }
  VideoMemory& operator=(VideoMemory&& other) noexcept;
  VideoMemory(const VideoMemory&) = delete;
  VideoMemory& operator=(const VideoMemory&) = delete;
  ~VideoMemory();

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  // Every byte zero again.
  void clear();

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

struct VideoState {
  int bios_mode = 3;          // BIOS mode in force (text 1/3/7/64, 13h, or a VESA number)
  bool graphics = false;      // a graphics mode is visible
  int width = 0, height = 0;  // the visible graphics mode
  int vesa_index = -1;        // index into kVesaModes of the VESA mode in force, -1 none
  // The card's memory (the profile's size), followed by one window's worth
  // of memory that is not there: a window moved past the card's end points
  // at it, so its writes are discarded as the card would discard them.
  VideoMemory vram;
  uint32_t card_bytes = 0;             // size of the card's memory within vram
  std::array<uint8_t, 256 * 3> dac{};  // 6-bit red, green, blue per entry
  uint8_t pel_mask = 0xFF;
  int dac_write_index = 0;       // next entry written through 3C9h
  int dac_read_index = 0;        // next entry read through 3C9h
  int dac_component = 0;         // 0 red, 1 green, 2 blue of the entry being written
  int dac_read_component = 0;    // the same for reads
  uint32_t window_offset = 0;    // byte offset of window A into vram
  uint32_t window_moves = 0;     // 4F05h calls that set the window (seen by tests)
  uint8_t overscan = 0;          // border colour register
  uint32_t retrace_counter = 0;  // drives the 3DAh status bits
  uint32_t serial = 1;           // grows whenever the picture may have changed
  std::string title = "SKIMMO";  // the screen's title, as the host was last told it
  // The linear frame of a display driver's modes, allocated at its largest
  // size when first shown so that a driver's pointer to it stays valid.
  std::vector<uint8_t> frame;
  bool frame_shown = false;  // the visible mode is the driver's frame (width x height)
};
extern VideoState video_state;

// A fresh card sized by the machine profile, in text mode 3.
void video_reset();

// The VGA's palette after a mode set: 16 EGA colours, 16 greys, 216 hues in
// nine groups of 24, and 8 blacks, as 6-bit red, green, blue triples.
const std::array<uint8_t, 256 * 3>& default_vga_palette();

// BIOS video service.
void bios_set_video_mode(int mode);     // function 00h (AL = mode; bit 7 keeps memory)
int bios_video_mode();                  // function 0Fh
uint8_t bios_display_combination();     // function 1Ah: AL (1Ah on a VGA)
void bios_set_overscan(uint8_t index);  // function 10h, subfunction 01h

// VESA BIOS. Each returns AX; without a VESA BIOS the call comes back with
// AX as it went in (4F0xh) and the buffer untouched.
uint16_t vesa_controller_info(uint8_t* buffer);           // 4F00h into a 256+ byte buffer
uint16_t vesa_mode_info(uint16_t mode, uint8_t* buffer);  // 4F01h into a 256-byte buffer
uint16_t vesa_set_mode(uint16_t mode);                    // 4F02h (bit 15: keep memory)
// 4F05h: BH 0 sets window BL to position DX (in granularity units); BH 1
// reads it into *position when given.
uint16_t vesa_window_control(uint8_t bh, uint8_t bl, uint16_t dx, uint16_t* position = nullptr);
// The text behind the OEM string far pointer of a 4F00h buffer ("" when the
// pointer is not the card's).
const char* vesa_oem_string(const uint8_t* controller_info);
// Index into kVesaModes of a VESA mode number, -1 for others.
int vesa_mode_index(uint16_t mode);

// VGA ports 3C6h, 3C7h, 3C8h, 3C9h, 3DAh.
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);
inline constexpr uint16_t kPortPelMask = 0x3C6;
inline constexpr uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr uint16_t kPortDacData = 0x3C9;
inline constexpr uint16_t kPortInputStatus1 = 0x3DA;
inline constexpr uint8_t kStatusDisplayOff = 0x01;  // 3DAh bit 0: no picture being drawn
inline constexpr uint8_t kStatusRetrace = 0x08;     // 3DAh bit 3: vertical retrace

// Shows a 256-colour graphics mode: the memory cleared unless kept, the
// window at offset 0, the DAC at the VGA's default colours. Shared by the
// BIOS mode set and VESA function 4F02h.
void enter_graphics(int bios_mode, int width, int height, int vesa_index, bool keep_memory);

// The linear frame of a display driver: any size up to 3840 x 2160, one
// byte a pixel, pitch = width, shown through the DAC with square pixels.
// Showing it is a mode set: the frame is cleared and the DAC takes the VGA's
// default colours. Null when the size is refused.
uint8_t* frame_show(int width, int height);
// DAC entries first to first + count - 1 take `count` 6-bit triples; entries
// outside 0 to 255 are passed over.
void frame_set_palette(int first, int count, const uint8_t* rgb6);
// The platform's side of the display driver interface (display_driver.h).
const skimmo_display_host* display_driver_host();

// The 64 KB graphics window at A000h (into vram at the window position);
// always kWindowSize writable bytes.
uint8_t* video_window();
// Marks the picture as changed after writes through the window.
inline void video_touched() {
  ++video_state.serial;
}

}  // namespace platform
