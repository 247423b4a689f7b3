#pragma once
// Internals of the text screens shared by their files and their tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// Matches one line piece of the configuration file against the pattern
// "KEY (char) %i" by the rules of scanf: letters case-blind, a blank matching
// any run of white space (none included), %i with an optional sign and an
// octal or hexadecimal prefix. The number when the line matches, else nothing.
std::optional<int64_t> match_colour_line(std::string_view line, std::string_view key);

}  // namespace textui
