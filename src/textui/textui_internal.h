#pragma once
// Internals of the text screens shared by their files and their tests.

#include <cstdint>

namespace textui {

inline constexpr const char* kProgramName = "SKIMMO";
inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 0;

// Waits for one key with the mouse cursor shown, as every text screen does.
uint16_t read_key_with_mouse();

}  // namespace textui
