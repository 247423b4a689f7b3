#pragma once
// The machine profile: which PC the program finds itself on (SKIMMO_MACHINE).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// VESA modes in the order the card lists them; index into MachineProfile arrays.
inline constexpr std::array<uint16_t, 5> kVesaModes = {0x100, 0x101, 0x103, 0x105, 0x107};

struct MachineProfile {
  int start_mode = 3;     // text mode in force at start: 1, 3, 7 or 64
  bool vga = true;        // the display-combination query reports a VGA
  bool vesa_bios = true;  // a VESA BIOS answers 4F00h
  std::array<bool, 5> vesa_offered = {true, true, true, true, true};  // by kVesaModes index
  std::array<int, 5> granularity_kb = {64, 64, 64, 64, 64};           // window granularity per mode
  int vram_kb = 4096;                                                 // video memory
  std::string oem = "SKIMMO Virtual VGA";                             // OEM string of 4F00h
  // The memory sizes of a PC of its time, scaled to today: a heap of 64 MB
  // (640 KB a hundredfold), the most XMS a driver reports in its 16-bit KB
  // count, and the most pages LIM EMS 4.0 addresses. What an image needs
  // beyond them goes to the swap file on disk.
  int64_t conv_cap = 64LL * 1024 * 1024;   // cap on free conventional memory in bytes, -1 none
  int64_t xms_bytes = 65535LL * 1024;      // XMS memory; 0 means no driver
  int64_t ems_bytes = 32LL * 1024 * 1024;  // EMS memory; 0 means no driver
  bool mouse = true;                       // a mouse driver is present
};

// Parses a profile text such as "mode=7,vesa=101+103,gran=105:4". Unknown or
// malformed settings are reported in `error` (empty when all is well) and the
// rest still applies.
MachineProfile parse_machine_profile(std::string_view text, std::string* error);

// The profile in force for this run.
struct MachineState {
  MachineProfile profile;
};
extern MachineState machine_state;

inline const MachineProfile& machine() {
  return machine_state.profile;
}

}  // namespace platform
