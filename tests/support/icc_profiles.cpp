// Colour profiles for tests, built with lcms2.
#include "support/icc_profiles.h"

#include <lcms2.h>

namespace testsupport {

namespace {

cmsHPROFILE prophoto() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 5003);
  const cmsCIExyYTRIPLE primaries = {
      {0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  // All three channels share one curve. lcms2 stores its own copies in the profile, so the curve
  // can be freed once the profile is made.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

// The profile's ICC bytes; the profile is closed.
Bytes saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The null buffer makes this first call report only the size needed. The second call then writes
  // into a buffer of exactly that length.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace

Bytes prophoto_profile() {
  return saved(prophoto());
}

Bytes srgb_profile() {
  return saved(cmsCreate_sRGBProfile());
}

Bytes grey_profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return saved(profile);
}

Bytes to_prophoto(const Bytes& rgb) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE wide = prophoto();
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, wide, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  Bytes out(rgb.size());
  // lcms2 counts pixels here, not bytes: 12 bytes are 4 pixels. One or two bytes left over after
  // the last whole pixel are not converted and stay 0 in the result.
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(wide);
  return out;
}

}  // namespace testsupport
