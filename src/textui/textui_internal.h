#pragma once
// Internals of the text screens shared by their files and their tests.

#include <array>
#include <cstdint>

namespace textui {

inline constexpr const char* kProgramName = "SKIMMO";
inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 0;

// Waits for one key with the mouse cursor shown, as every text screen does.
uint16_t read_key_with_mouse();

// The 80-bit extended-precision form of the statistics file (64-bit
// significand with its integer bit, 15-bit exponent, sign), little-endian.
using Extended80 = std::array<uint8_t, 10>;
Extended80 to_extended80(long double value);
long double from_extended80(const Extended80& bytes);

}  // namespace textui
