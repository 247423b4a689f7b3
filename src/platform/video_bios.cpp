// The BIOS video service of the virtual VGA: mode set and query, the
// display-combination query, the overscan register, and the card's memory.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace platform {

VideoState video_state;

namespace {

// The hue ramps of the nine groups of 24 colours (entries 32 to 247): the
// low value, three steps between, and the high value, 6-bit. Groups 1-3 are
// bright with high, medium and low saturation, 4-6 dimmer, 7-9 dimmest.
constexpr uint8_t kHueRamps[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};

// The 16 EGA colours (entries 0 to 15), 6-bit red, green, blue.
constexpr uint8_t kEgaColors[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

// The grey scale of entries 16 to 31.
constexpr uint8_t kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

std::array<uint8_t, 256 * 3> make_default_palette() {
  std::array<uint8_t, 256 * 3> p{};
  for (int i = 0; i < 16; ++i) std::memcpy(&p[i * 3], kEgaColors[i], 3);
  for (int i = 0; i < 16; ++i)
    p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] = kGreys[i];
  for (int g = 0; g < 9; ++g) {
    const uint8_t* v = kHueRamps[g];
    const uint8_t lo = v[0], hi = v[4];
    // Around the colour circle: blue to magenta, to red, to yellow, to
    // green, to cyan and back towards blue.
    uint8_t hue[24][3];
    for (int s = 0; s < 5; ++s) {
      uint8_t h0[3] = {v[s], lo, hi};
      uint8_t h8[3] = {hi, v[s], lo};
      uint8_t h16[3] = {lo, hi, v[s]};
      std::memcpy(hue[s], h0, 3);
      std::memcpy(hue[8 + s], h8, 3);
      std::memcpy(hue[16 + s], h16, 3);
    }
    for (int s = 1; s <= 3; ++s) {
      uint8_t h5[3] = {hi, lo, v[4 - s]};
      uint8_t h13[3] = {v[4 - s], hi, lo};
      uint8_t h21[3] = {lo, v[4 - s], hi};
      std::memcpy(hue[4 + s], h5, 3);
      std::memcpy(hue[12 + s], h13, 3);
      std::memcpy(hue[20 + s], h21, 3);
    }
    std::memcpy(&p[(32 + g * 24) * 3], hue, sizeof hue);
  }
  return p;  // entries 248 to 255 stay black
}

const std::array<uint8_t, 256 * 3> kDefaultPalette = make_default_palette();

// Gives the card its memory when a reset has not yet done so.
void ensure_memory() {
  if (!video_state.vram.empty()) return;
  video_state.card_bytes = static_cast<uint32_t>(machine().vram_kb) * 1024u;
  video_state.vram = VideoMemory(video_state.card_bytes + kWindowSize);
}

void clear_memory() {
  ensure_memory();
  video_state.vram.clear();
}

}  // namespace

VideoMemory::VideoMemory(size_t bytes) {
  if (bytes == 0) return;
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(map);
  size_ = bytes;
}

VideoMemory& VideoMemory::operator=(VideoMemory&& other) noexcept {
  if (this != &other) {
    if (bytes_) munmap(bytes_, size_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

VideoMemory::~VideoMemory() {
  if (bytes_) munmap(bytes_, size_);
}

void VideoMemory::clear() {
  // Private anonymous pages read as zeros again once given back.
  if (bytes_ && madvise(bytes_, size_, MADV_DONTNEED) != 0) std::memset(bytes_, 0, size_);
}

const std::array<uint8_t, 256 * 3>& default_vga_palette() {
  return kDefaultPalette;
}

void video_reset() {
  // The card's memory is kept, cleared, when its size stays: a fresh PC
  // costs a clear, not a new allocation of megabytes (tests and fuzzing
  // reset the PC thousands of times).
  VideoMemory vram = std::move(video_state.vram);
  video_state = {};
  if (vram.size() == static_cast<size_t>(machine().vram_kb) * 1024u + kWindowSize) {
    vram.clear();
    video_state.card_bytes = static_cast<uint32_t>(machine().vram_kb) * 1024u;
    video_state.vram = std::move(vram);
  }
  ensure_memory();
  video_state.dac = kDefaultPalette;
}

// Shared by the BIOS mode set and VESA function 4F02h: shows a 256-colour
// graphics mode with the VGA's default colours and the window at offset 0.
void enter_graphics(int bios_mode, int width, int height, int vesa_index, bool keep_memory) {
  ensure_memory();
  if (!keep_memory) clear_memory();
  VideoState& v = video_state;
  v.bios_mode = bios_mode;
  v.graphics = true;
  v.width = width;
  v.height = height;
  v.vesa_index = vesa_index;
  v.window_offset = 0;
  v.dac = kDefaultPalette;
  v.pel_mask = 0xFF;
  v.dac_write_index = v.dac_read_index = 0;
  v.dac_component = v.dac_read_component = 0;
  v.overscan = 0;
  v.frame_shown = false;
  ++v.serial;
}

void bios_set_video_mode(int mode) {
  const bool keep_memory = (mode & 0x80) != 0;
  const int number = mode & 0x7F;
  if (number == kModeVga256) {
    enter_graphics(kModeVga256, 320, 200, -1, keep_memory);
    return;
  }
  // Every other mode is a text mode of the console (which takes 1, 3, 7 and
  // the 43/50-row 64, and gives 3 for the rest).
  console_set_mode(mode == 64 ? 64 : number);
  video_state.bios_mode = console_mode();
  video_state.graphics = false;
  video_state.frame_shown = false;
  video_state.vesa_index = -1;
  ++video_state.serial;
}

int bios_video_mode() {
  return video_state.bios_mode;
}

uint8_t bios_display_combination() {
  // A VGA answers AL = 1Ah; older adapters leave the function number alone.
  return machine().vga ? uint8_t{0x1A} : uint8_t{0x00};
}

void bios_set_overscan(uint8_t index) {
  video_state.overscan = index;
  ++video_state.serial;
}

uint8_t* video_window() {
  ensure_memory();
  VideoState& v = video_state;
  // A window beyond the card's end shows memory that is not there.
  uint32_t offset = v.window_offset < v.card_bytes ? v.window_offset : v.card_bytes;
  return v.vram.data() + offset;
}

}  // namespace platform
