// Embedded colour profiles: a true-colour picture whose file carries an ICC
// profile of RGB has its rows converted to sRGB (through lcms2) before the
// quantizer counts or maps them, and a palette picture its palette, once.
// A profile the library cannot take is ignored: the picture shows as stored.
#include <lcms2.h>

#include <cstring>
#include <vector>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "platform/platform.h"

namespace decode {

namespace {

// The library's complaints about a broken profile are the reader's to ignore.
void quiet(cmsContext, cmsUInt32Number, const char*) {}

// The last profile converted and its transform, kept for the next picture
// that carries the same profile (a camera's photographs, a folder of
// scans): making a transform samples its tone curves, milliseconds that
// outweigh the whole decoding of a small picture.
struct KeptTransform {
  std::vector<uint8_t> profile;
  cmsHTRANSFORM transform = nullptr;
};

KeptTransform& kept_transform() {
  static KeptTransform kept;
  return kept;
}

}  // namespace

bool set_colour_profile(const uint8_t* data, size_t size) {
  forget_colour_profile();
  if (!data || size == 0) return false;
  KeptTransform& kept = kept_transform();
  if (kept.transform && kept.profile.size() == size &&
      std::memcmp(kept.profile.data(), data, size) == 0) {
    decodeState.colourTransform = kept.transform;
    return true;
  }
  cmsSetLogErrorHandler(quiet);
  cmsHPROFILE in = cmsOpenProfileFromMem(data, cmsUInt32Number(size));
  if (!in) return false;
  cmsHTRANSFORM transform = nullptr;
  if (cmsGetColorSpace(in) == cmsSigRgbData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb)
      transform = cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(in);
  if (transform) {
    if (kept.transform) cmsDeleteTransform(kept.transform);
    kept.transform = transform;
    kept.profile.assign(data, data + size);
  }
  decodeState.colourTransform = transform;
  return transform != nullptr;
}

const uint8_t* to_srgb(const uint8_t* rgb, int32_t width) {
  if (!decodeState.colourTransform || width <= 0) return rgb;
  if (decodeState.srgbWidth < width) {
    platform::heap_free(decodeState.srgbRow);
    decodeState.srgbRow = static_cast<uint8_t*>(platform::heap_alloc(size_t(width) * 3));
    decodeState.srgbWidth = decodeState.srgbRow ? width : 0;
    if (!decodeState.srgbRow) return rgb;
  }
  cmsDoTransform(decodeState.colourTransform, rgb, decodeState.srgbRow, cmsUInt32Number(width));
  return decodeState.srgbRow;
}

void palette_to_srgb(uint8_t* palette, int entries) {
  if (!decodeState.colourTransform || entries <= 0) return;
  uint8_t converted[256 * 3];
  if (entries > 256) entries = 256;
  cmsDoTransform(decodeState.colourTransform, palette, converted, cmsUInt32Number(entries));
  for (int i = 0; i < entries * 3; ++i) palette[i] = converted[i];
}

void forget_colour_profile() {
  decodeState.colourTransform = nullptr;  // the transform itself stays kept for the next picture
  platform::heap_free(decodeState.srgbRow);
  decodeState.srgbRow = nullptr;
  decodeState.srgbWidth = 0;
}

}  // namespace decode
