// The VESA BIOS of the virtual card: controller and mode information, mode
// set and window control, answered from the machine profile.
#include <cstring>

#include "platform/machine.h"
#include "platform/video.h"

namespace platform {

namespace {

// Sizes of the VESA modes, by kVesaModes index.
struct VesaModeSize {
  int width;   // pixels per row, also bytes per scan line
  int height;  // rows
};
constexpr std::array<VesaModeSize, 5> kVesaSizes = {
    {{640, 400}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}}};
static_assert(kVesaSizes.size() == kVesaModes.size());

// Where the OEM string lies in the card's ROM (segment, offset), as the far
// pointer of 4F00h gives it.
constexpr uint16_t kOemSegment = 0xC000;
constexpr uint16_t kOemOffset = 0x0040;
// The card's mode list in ROM (not read by the program, but a card gives one).
constexpr uint16_t kModeListOffset = 0x0100;

constexpr uint16_t kAxControllerInfo = 0x4F00;
constexpr uint16_t kAxModeInfo = 0x4F01;
constexpr uint16_t kAxSetMode = 0x4F02;
constexpr uint16_t kAxWindowControl = 0x4F05;

// ModeAttributes bits.
constexpr uint16_t kAttrSupported = 0x0001;
constexpr uint16_t kAttrExtendedInfo = 0x0002;
constexpr uint16_t kAttrColor = 0x0008;
constexpr uint16_t kAttrGraphics = 0x0010;

void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}
uint16_t get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The card can show the mode: the profile offers it and its picture fits
// the card's memory.
bool mode_usable(int index) {
  const MachineProfile& m = machine();
  if (!m.vesa_bios || !m.vesa_offered[index]) return false;
  int64_t bytes = int64_t{kVesaSizes[index].width} * kVesaSizes[index].height;
  return bytes <= int64_t{m.vram_kb} * 1024;
}

uint32_t granularity_bytes(int index) {
  int kb = machine().granularity_kb[index];
  return kb > 0 ? static_cast<uint32_t>(kb) * 1024u : 0u;
}

}  // namespace

int vesa_mode_index(uint16_t mode) {
  for (size_t i = 0; i < kVesaModes.size(); ++i)
    if (kVesaModes[i] == mode) return static_cast<int>(i);
  return -1;
}

uint16_t vesa_controller_info(uint8_t* buffer) {
  const MachineProfile& m = machine();
  if (!m.vesa_bios) return kAxControllerInfo;
  std::memset(buffer, 0, 256);
  std::memcpy(buffer, "VESA", 4);
  put16(buffer + 0x04, 0x0200);      // VbeVersion 2.0
  put16(buffer + 0x06, kOemOffset);  // OemStringPtr
  put16(buffer + 0x08, kOemSegment);
  put16(buffer + 0x0E, kModeListOffset);  // VideoModePtr
  put16(buffer + 0x10, kOemSegment);
  put16(buffer + 0x12, static_cast<uint16_t>(m.vram_kb / 64));  // TotalMemory, 64 KB units
  return kVesaOk;
}

const char* vesa_oem_string(const uint8_t* controller_info) {
  if (get16(controller_info + 0x06) != kOemOffset || get16(controller_info + 0x08) != kOemSegment)
    return "";
  return machine().oem.c_str();
}

uint16_t vesa_mode_info(uint16_t mode, uint8_t* buffer) {
  if (!machine().vesa_bios) return kAxModeInfo;
  int index = vesa_mode_index(mode);
  if (index < 0) return kVesaFailed;
  const VesaModeSize& size = kVesaSizes[index];
  std::memset(buffer, 0, 256);
  uint16_t attributes = kAttrExtendedInfo | kAttrColor | kAttrGraphics;
  if (mode_usable(index)) attributes |= kAttrSupported;
  put16(buffer + 0, attributes);  // ModeAttributes
  buffer[2] = 0x07;               // WinAAttributes: exists, read, write
  buffer[3] = 0x00;               // WinBAttributes: no window B
  put16(buffer + 4, static_cast<uint16_t>(machine().granularity_kb[index]));  // WinGranularity
  put16(buffer + 6, 64);                                                      // WinSize, KB
  put16(buffer + 8, 0xA000);                                                  // WinASegment
  put16(buffer + 16, static_cast<uint16_t>(size.width));                      // BytesPerScanLine
  put16(buffer + 18, static_cast<uint16_t>(size.width));                      // XResolution
  put16(buffer + 20, static_cast<uint16_t>(size.height));                     // YResolution
  buffer[22] = 8;                                                             // XCharSize
  buffer[23] = 16;                                                            // YCharSize
  buffer[24] = 1;                                                             // NumberOfPlanes
  buffer[25] = 8;                                                             // BitsPerPixel
  buffer[26] = 1;                                                             // NumberOfBanks
  buffer[27] = 4;  // MemoryModel: packed pixel
  buffer[30] = 1;  // Reserved, 1 by VBE
  return kVesaOk;
}

uint16_t vesa_set_mode(uint16_t mode) {
  if (!machine().vesa_bios) return kAxSetMode;
  const bool keep_memory = (mode & 0x8000) != 0;
  if (mode & 0x4000) return kVesaFailed;  // no linear frame buffer: the window only
  const uint16_t number = mode & 0x01FF;
  if (number < 0x100) {
    // The standard VGA modes are set through the BIOS service.
    bios_set_video_mode(number | (keep_memory ? 0x80 : 0));
    return kVesaOk;
  }
  int index = vesa_mode_index(number);
  if (index < 0 || !mode_usable(index)) return kVesaFailed;
  enter_graphics(number, kVesaSizes[index].width, kVesaSizes[index].height, index, keep_memory);
  return kVesaOk;
}

uint16_t vesa_window_control(uint8_t bh, uint8_t bl, uint16_t dx, uint16_t* position) {
  if (!machine().vesa_bios) return kAxWindowControl;
  VideoState& v = video_state;
  if (v.vesa_index < 0 || bl != 0) return kVesaFailed;  // window A of a VESA mode only
  const uint32_t step = granularity_bytes(v.vesa_index);
  if (bh == 0) {
    uint64_t offset = uint64_t{dx} * step;
    v.window_offset = static_cast<uint32_t>(offset < 0xFFFFFFFFu ? offset : 0xFFFFFFFFu);
    ++v.window_moves;
    return kVesaOk;
  }
  if (bh == 1) {
    if (position) *position = static_cast<uint16_t>(step ? v.window_offset / step : 0);
    return kVesaOk;
  }
  return kVesaFailed;
}

}  // namespace platform
