// Embedded colour profiles: a wide-gamut (ProPhoto RGB) picture with its
// profile comes out near its sRGB original in PNG, TIFF, WebP and HEIC, true colour and
// palette alike; a broken profile is ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode_fixture.h"
#include "support/heif_writer.h"
#include "support/icc_profiles.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

namespace {

using namespace decode_test;

using testsupport::prophoto_profile;
using testsupport::to_prophoto;

// Checks that colours stored in ProPhoto numbers come out as their sRGB originals when the file
// carries the matching profile. The tests encode one picture in several formats, read it through
// `shown_rgb` and compare the result with the original or with a file that has no profile.
// Comparisons are made on what the sink received, so they include the reduction to a palette;
// tests of palettes look at `shown` directly after the read.
class ColourProfile : public DecodeTest {
 protected:
  // Clears `shown`, reads, and finishes the image before the status is checked, so a failed read
  // is finished too. The result is RGB, each index replaced by its palette colour; it is empty
  // unless exactly one image was shown.
  Bytes shown_rgb(image::ImageKind kind, const Bytes& bytes) {
    shown.clear();
    decode::MemorySource source(bytes.data(), bytes.size());
    const decode::ReadStatus status = decode::read_image_source(kind, source, 0);
    decode::finish_image(decode::ReadStatus::ok);
    EXPECT_EQ(status, decode::ReadStatus::ok);
    if (shown.size() != 1) return {};
    return testsupport::expand(shown[0].pixels, shown[0].palette);
  }
};

TEST_F(ColourProfile, AWideGamutPictureComesOutNearItsOriginal) {
  const int w = 120, h = 80;
  const Bytes original = testsupport::smooth_picture(w, h);
  // The same colours written as ProPhoto numbers. Taken for sRGB they are wrong, which the second
  // turn of the loop relies on.
  const Bytes wide = to_prophoto(original);
  const Bytes icc = prophoto_profile();
  settings::set_two_pass_quantize(true);
  // The turn without a profile is the control: it proves that the picture really looks different
  // when left unconverted, so the good figures of the first turn come from the profile.
  for (bool embedded : {true, false}) {
    testsupport::PngImage png;
    png.width = w;
    png.height = h;
    png.samples.assign(wide.begin(), wide.end());
    if (embedded) png.iccProfile = icc;
    testsupport::TiffImage tiff;
    tiff.width = w;
    tiff.height = h;
    tiff.values.assign(wide.begin(), wide.end());
    if (embedded) tiff.iccProfile = icc;
    const double from_png = testsupport::psnr(
        shown_rgb(image::ImageKind::png, testsupport::encode_png(png)), original, w, h, 1.5);
    const double from_tiff = testsupport::psnr(
        shown_rgb(image::ImageKind::tiff, testsupport::encode_tiff(tiff)), original, w, h, 1.5);
    testsupport::WebpImage webp;
    webp.width = w;
    webp.height = h;
    // Lossless, so the coding adds no error of its own to the figure; the HEIC below is lossy and
    // gets a high quality instead.
    webp.lossless = true;
    // Turns RGB triples into RGBA with full opacity, so that no blending can change the colours.
    for (size_t i = 0; i < wide.size(); i += 3) {
      webp.rgba.insert(webp.rgba.end(), wide.begin() + long(i), wide.begin() + long(i) + 3);
      webp.rgba.push_back(255);
    }
    if (embedded) webp.iccProfile = icc;
    const double from_webp = testsupport::psnr(
        shown_rgb(image::ImageKind::webp, testsupport::encode_webp(webp)), original, w, h, 1.5);
    testsupport::HeifImage heic;
    heic.width = w;
    heic.height = h;
    heic.quality = 95;
    heic.samples.assign(wide.begin(), wide.end());
    if (embedded) heic.iccProfile = icc;
    const double from_heic = testsupport::psnr(
        shown_rgb(image::ImageKind::heif, testsupport::encode_heif(heic)), original, w, h, 1.5);
    std::printf("ProPhoto %s: PNG %.2f dB, TIFF %.2f dB, WebP %.2f dB, HEIC %.2f dB\n",
                embedded ? "with its profile" : "read as sRGB", from_png, from_tiff, from_webp,
                from_heic);
    // With a peak of 255, 38 dB is a root mean square error of about 3.2 levels and 32 dB one of
    // about 6.4, so the two limits lie a factor of two apart.
    for (double figure : {from_png, from_tiff, from_webp, from_heic}) {
      if (embedded)
        EXPECT_GE(figure, 38.0);
      else
        EXPECT_LT(figure, 32.0);
    }
  }
}

TEST_F(ColourProfile, APalettesColoursAreConvertedOnce) {
  const int w = 16, h = 4;
  Bytes palette = testsupport::colour_palette(16);
  const Bytes wide = to_prophoto(palette);
  testsupport::PngImage png;
  png.width = w;
  png.height = h;
  png.colorType = 3;
  png.bitDepth = 4;
  png.palette = wide;
  png.iccProfile = prophoto_profile();
  // 64 pixels run through the 16 indices four times, so every palette entry is in use.
  for (int i = 0; i < w * h; ++i) png.samples.push_back(uint16_t(i % 16));
  shown_rgb(image::ImageKind::png, testsupport::encode_png(png));
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].palette.size(), palette.size());
  // The wide palette was rounded to bytes before it was stored, so a few levels of difference are
  // allowed. A second conversion would move the colours away again.
  for (size_t i = 0; i < palette.size(); ++i) EXPECT_NEAR(shown[0].palette[i], palette[i], 3) << i;
}

// A profile's transform is kept for the next picture that carries the
// same profile; each picture is still converted through its own profile,
// whatever the picture before it carried.
TEST_F(ColourProfile, EachPictureIsConvertedThroughItsOwnProfileWhateverCameBefore) {
  const Bytes palette = testsupport::colour_palette(16);
  const Bytes wide = to_prophoto(palette);
  // Gives back the palette shown, or an empty one if there was not exactly one image; `near` then
  // fails on the size.
  auto shown_palette = [&](const Bytes& colours, const Bytes& icc) {
    testsupport::PngImage png;
    png.width = 16;
    png.height = 2;
    png.colorType = 3;
    png.bitDepth = 4;
    png.palette = colours;
    png.iccProfile = icc;
    for (int i = 0; i < 32; ++i) png.samples.push_back(uint16_t(i % 16));
    shown_rgb(image::ImageKind::png, testsupport::encode_png(png));
    return shown.size() == 1 ? shown[0].palette : Bytes{};
  };
  auto near = [](const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::abs(int(a[i]) - int(b[i])) > 3) return false;
    return true;
  };
  // The order is the test: a repeat that can use the kept transform, then another profile, then
  // none, then the first again. A transform kept too long would spoil the picture after it.
  const struct {
    const char* what;
    Bytes colours, icc;
  } pictures[] = {
      {"ProPhoto", wide, prophoto_profile()},
      {"ProPhoto again", wide, prophoto_profile()},
      {"sRGB after ProPhoto", palette, testsupport::srgb_profile()},
      {"no profile after sRGB", palette, {}},
      {"ProPhoto after the others", wide, prophoto_profile()},
  };
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.what);
    const Bytes seen = shown_palette(picture.colours, picture.icc);
    EXPECT_TRUE(near(seen, palette));
  }
  // Read as stored, the wide colours stay wide: the kept transform is not
  // applied to a picture without a profile.
  EXPECT_FALSE(near(shown_palette(wide, {}), palette));
}

TEST_F(ColourProfile, ABrokenProfileIsIgnored) {
  const int w = 40, h = 30;
  const Bytes rgb = testsupport::smooth_picture(w, h);
  testsupport::PngImage plain;
  plain.width = w;
  plain.height = h;
  plain.samples.assign(rgb.begin(), rgb.end());
  // A profile whose header and tag table hold, but whose red curve is of no
  // known type; and one of zeros.
  Bytes lying = prophoto_profile();
  // ICC numbers are big-endian. The lambda reads `lying` by reference, so it sees the bytes as
  // they are at the time of the call.
  const auto be32 = [&](size_t at) {
    return uint32_t(lying[at]) << 24 | uint32_t(lying[at + 1]) << 16 |
           uint32_t(lying[at + 2]) << 8 | lying[at + 3];
  };
  // The tag count is at 128 and the table follows at 132, 12 bytes an entry: signature, offset,
  // size. Entry 1 is thus at 144, with its data offset at 148. The overwritten bytes are the type
  // at the start of the curve's data, so the table itself stays valid.
  for (uint32_t i = 0; i < be32(128); ++i) {
    const size_t entry = 132 + size_t(i) * 12;
    if (std::memcmp(&lying[entry], "rTRC", 4) == 0) std::memcpy(&lying[be32(entry + 4)], "XXXX", 4);
  }
  testsupport::PngImage broken = plain;
  broken.iccProfile = lying;
  testsupport::TiffImage tiff;
  tiff.width = w;
  tiff.height = h;
  tiff.values.assign(rgb.begin(), rgb.end());
  testsupport::TiffImage broken_tiff = tiff;
  // 132 bytes are just the 128-byte header and the tag count.
  broken_tiff.iccProfile = Bytes(132, 0x00);
  settings::set_two_pass_quantize(true);
  // Exact equality, not nearness: a profile that is ignored must leave no trace, and both files go
  // through the same quantizer with the same pixels.
  EXPECT_EQ(shown_rgb(image::ImageKind::png, testsupport::encode_png(broken)),
            shown_rgb(image::ImageKind::png, testsupport::encode_png(plain)));
  EXPECT_EQ(shown_rgb(image::ImageKind::tiff, testsupport::encode_tiff(broken_tiff)),
            shown_rgb(image::ImageKind::tiff, testsupport::encode_tiff(tiff)));
}

}  // namespace
