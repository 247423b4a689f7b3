#pragma once
// Colour profiles for tests, built with lcms2 in memory: a wide-gamut
// ProPhoto RGB profile, sRGB's and a grey one as embedded ICC bytes, and
// sRGB pixels converted into ProPhoto RGB.

#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// ProPhoto RGB (its primaries, D50 white, a gamma of 1.8) as ICC bytes.
Bytes prophoto_profile();
// sRGB's profile as ICC bytes.
Bytes srgb_profile();
// A grey profile (D50 white, a gamma of 2.2) as ICC bytes.
Bytes grey_profile();
// sRGB pixels (red, green, blue) as the same colours in ProPhoto RGB.
Bytes to_prophoto(const Bytes& rgb);

}  // namespace testsupport
