// Pictures turned upright by their orientation, exactly once: TIFF's tag,
// the EXIF blocks of JPEG, PNG and WebP, all eight values, in bands and
// bars; shown as stored when asked; EXIF blocks that lie are ignored.
#include <gtest/gtest.h>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "platform/platform.h"
#include "support/jpeg_codec.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

namespace {

using namespace decode_test;

// A picture of `channels` bytes a pixel turned upright by EXIF's meaning of
// `orientation`; its upright size into `uw`, `uh`.
Bytes upright(const Bytes& s, int w, int h, int orientation, int channels, int* uw, int* uh) {
  // Values 5 to 8 exchange the sides, so a stored 23x11 picture comes out 11x23; the other values
  // keep its size.
  const bool quarter = orientation >= 5;
  *uw = quarter ? h : w;
  *uh = quarter ? w : h;
  Bytes u(s.size());
  for (int y = 0; y < *uh; ++y)
    for (int x = 0; x < *uw; ++x) {
      // The loops walk the upright picture and look up the stored pixel (sx, sy) that belongs at
      // (x, y), so each target pixel is written once and no gaps can arise. Rows of s are w pixels
      // long and rows of u are *uw long, which is why the two indexes below use different strides.
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        // Mirrored along the main diagonal: rows simply become columns.
        case 5:
          sx = y, sy = x;
          break;
        // A quarter turn clockwise. With w = 23 and h = 11, upright (0, 0) takes stored (0, 10),
        // the bottom left corner, and upright (10, 0) takes stored (0, 0).
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        // Mirrored along the other diagonal: upright (0, 0) takes the stored bottom right corner.
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        // A quarter turn anticlockwise: upright (0, 0) takes stored (w - 1, 0), the top right
        // corner.
        case 8:
          sx = w - 1 - y, sy = x;
          break;
        default:
          break;
      }
      for (int c = 0; c < channels; ++c)
        u[(size_t(y) * *uw + x) * channels + c] = s[(size_t(sy) * w + sx) * channels + c];
    }
  return u;
}

// A JPEG with an APP1 block holding `exif` after its start.
Bytes with_app1(const Bytes& jpeg, const Bytes& exif) {
  // The length field counts its own 2 bytes and the 6 bytes of "Exif" with two zeros, but not the
  // marker. It is written as 16 bits, so exif may hold at most 65527 bytes.
  const size_t length = exif.size() + 8;
  Bytes out;
  out.reserve(jpeg.size() + length + 2);
  for (uint8_t byte :
       {jpeg.at(0), jpeg.at(1), uint8_t(0xFF), uint8_t(0xE1), uint8_t(length >> 8), uint8_t(length),
        uint8_t('E'), uint8_t('x'), uint8_t('i'), uint8_t('f'), uint8_t(0), uint8_t(0)})
    out.push_back(byte);
  out.insert(out.end(), exif.begin(), exif.end());
  // The first two bytes, the start marker, are already in place ahead of the new block; the rest
  // of the JPEG follows unchanged.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Each read adds its picture to shown, which the fixture's base provides, so tests that read in a
// loop clear it first and then expect exactly one entry.
class Orientation : public DecodeTest {
 protected:
  // Finishes the picture with the status of its own read before handing that status back, so the
  // checks that follow see a picture whose decoding is over.
  decode::ReadStatus read(image::ImageKind kind, const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    const decode::ReadStatus status = decode::read_image_source(kind, source, 0);
    decode::finish_image(status);
    return status;
  }
  // An 8-bit grey TIFF of distinct-looking levels with the orientation tag.
  static testsupport::TiffImage grey_tiff(int w, int h, int orientation, const Bytes& levels) {
    // With one sample a pixel, values takes the levels one to one; levels must hold w * h of them
    // in row order.
    testsupport::TiffImage image;
    image.width = w;
    image.height = h;
    image.samples = 1;
    image.photometric = 1;
    image.compression = 5;
    image.orientation = orientation;
    image.values.assign(levels.begin(), levels.end());
    return image;
  }
};

// Grey levels come through unquantized, so the result is compared byte for byte, with no
// tolerance.
TEST_F(Orientation, TiffGreyIsTurnedExactlyForEveryValue) {
  // Small, and wide enough that a quarter turn takes several bands.
  for (auto [w, h] : {std::pair{23, 11}, std::pair{3000, 200}}) {
    Bytes levels(size_t(w) * h);
    // The level rises by 7 from pixel to pixel, and from one row to the next by 7w + 3, which
    // modulo 256 is 164 for width 23 and 11 for width 3000. A mirrored or shifted row therefore
    // doesn't match by chance.
    for (size_t i = 0; i < levels.size(); ++i)
      levels[i] = uint8_t((i * 7 + i / size_t(w) * 3) % 256);
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " orientation " << o);
      shown.clear();
      ASSERT_EQ(read(image::ImageKind::tiff, encode_tiff(grey_tiff(w, h, o, levels))),
                decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      int uw = 0, uh = 0;
      const Bytes expected = upright(levels, w, h, o, 1, &uw, &uh);
      EXPECT_EQ(shown[0].width, uw);
      EXPECT_EQ(shown[0].height, uh);
      EXPECT_EQ(shown[0].pixels, expected);
    }
  }
  // Checked once after all sixteen reads, so a block left behind by any of them shows here.
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

// Colour goes through the quantizer, so the shown picture only comes close to its source and is
// judged by PSNR instead of equality.
TEST_F(Orientation, TiffColourTurnedAQuarterThroughBothPasses) {
  const int w = 120, h = 80;
  testsupport::TiffImage image;
  image.width = w;
  image.height = h;
  image.orientation = 6;
  const Bytes rgb = testsupport::smooth_picture(w, h);
  image.values.assign(rgb.begin(), rgb.end());
  int uw = 0, uh = 0;
  const Bytes expected = upright(rgb, w, h, 6, 3, &uw, &uh);
  for (bool two_pass : {false, true}) {
    shown.clear();
    settings::set_two_pass_quantize(two_pass);
    ASSERT_EQ(read(image::ImageKind::tiff, testsupport::encode_tiff(image)),
              decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    // The sizes must hold before the comparison, since psnr is told to take both pictures as uw by
    // uh.
    ASSERT_EQ(shown[0].width, uw);
    ASSERT_EQ(shown[0].height, uh);
    EXPECT_GE(testsupport::psnr(testsupport::expand(shown[0].pixels, shown[0].palette), expected,
                                uw, uh, 1.5),
              38.0)
        << two_pass;
  }
}

TEST_F(Orientation, JpegExifValuesOneToEight) {
  const int w = 96, h = 64;
  const testsupport::JpegImage picture = testsupport::test_picture(w, h, 3);
  const Bytes plain = testsupport::encode_jpeg(picture);
  const testsupport::JpegDecode stored = testsupport::decode_jpeg_quantized(plain, false);
  ASSERT_TRUE(stored.ok);
  // The reference is the same JPEG decoded without the EXIF block, not the picture that was
  // encoded, so JPEG's own losses don't count against the turn.
  const Bytes stored_rgb = testsupport::expand(stored.indices, stored.palette);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    shown.clear();
    // Even values are written big-endian and odd ones little-endian, so both byte orders meet
    // mirrored pictures as well as quarter turns.
    const Bytes file = with_app1(plain, testsupport::exif_with_orientation(o, o % 2 == 0));
    ASSERT_EQ(read(image::ImageKind::jpeg, file), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    int uw = 0, uh = 0;
    const Bytes expected = upright(stored_rgb, w, h, o, 3, &uw, &uh);
    ASSERT_EQ(shown[0].width, uw);
    ASSERT_EQ(shown[0].height, uh);
    EXPECT_GE(testsupport::psnr(testsupport::expand(shown[0].pixels, shown[0].palette), expected,
                                uw, uh, 1.5),
              38.0);
  }
}

TEST_F(Orientation, PngAndWebpExifBlocks) {
  const int w = 60, h = 40;
  const Bytes rgb = testsupport::smooth_picture(w, h);
  testsupport::PngImage png;
  png.width = w;
  png.height = h;
  png.samples.assign(rgb.begin(), rgb.end());
  // PNG gets a quarter turn, to 40x60, and WebP a half turn that keeps 60x40. The orientations in
  // the table of cases must match these, because upright() works from them.
  png.exif = testsupport::exif_with_orientation(8);
  testsupport::WebpImage webp;
  webp.width = w;
  webp.height = h;
  webp.lossless = true;
  // The WebP writer takes four bytes a pixel; alpha 255 keeps each pixel opaque, so the colours
  // can be compared with rgb directly.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    webp.rgba.insert(webp.rgba.end(), rgb.begin() + long(i), rgb.begin() + long(i) + 3);
    webp.rgba.push_back(255);
  }
  webp.exif = testsupport::exif_with_orientation(3, true);
  struct Case {
    image::ImageKind kind;
    Bytes bytes;
    int orientation;
  };
  const Case cases[] = {{image::ImageKind::png, testsupport::encode_png(png), 8},
                        {image::ImageKind::webp, testsupport::encode_webp(webp), 3}};
  settings::set_two_pass_quantize(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    // An encoder that returned nothing is reported here and not as a failure of the reader.
    ASSERT_FALSE(c.bytes.empty());
    shown.clear();
    ASSERT_EQ(read(c.kind, c.bytes), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    int uw = 0, uh = 0;
    const Bytes expected = upright(rgb, w, h, c.orientation, 3, &uw, &uh);
    ASSERT_EQ(shown[0].width, uw);
    ASSERT_EQ(shown[0].height, uh);
    EXPECT_GE(testsupport::psnr(testsupport::expand(shown[0].pixels, shown[0].palette), expected,
                                uw, uh, 1.5),
              38.0);
  }
}

TEST_F(Orientation, ShownAsStoredWhenTurnedOff) {
  const int w = 23, h = 11;
  Bytes levels(size_t(w) * h);
  // There are 23 * 11 = 253 pixels, so every level is different and none wraps.
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i);
  settings::set_turn_upright(false);
  ASSERT_EQ(read(image::ImageKind::tiff, encode_tiff(grey_tiff(w, h, 6, levels))),
            decode::ReadStatus::ok);
  const Bytes jpeg = with_app1(testsupport::encode_jpeg(testsupport::test_picture(32, 16, 3)),
                               testsupport::exif_with_orientation(8));
  ASSERT_EQ(read(image::ImageKind::jpeg, jpeg), decode::ReadStatus::ok);
  // Nothing is cleared between the two reads, so the TIFF is entry 0 and the JPEG entry 1. If
  // turned, they would be 11x23 and 16x32.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].width, w);
  EXPECT_EQ(shown[0].pixels, levels);
  EXPECT_EQ(shown[1].width, 32);
  EXPECT_EQ(shown[1].height, 16);
}

TEST_F(Orientation, ExifBlocksThatLieAreIgnored) {
  const Bytes good = testsupport::exif_with_orientation(6);
  Bytes with_prefix = {'E', 'x', 'i', 'f', 0, 0};
  with_prefix.insert(with_prefix.end(), good.begin(), good.end());
  // Changes one byte of a copy of the good block, or of b when one is given, which lets changes be
  // nested. The good block is little-endian, so the byte at the start of a field is its low one.
  auto changed = [&](size_t at, uint8_t value, Bytes b = {}) {
    if (b.empty()) b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* what;
    Bytes block;
    int orientation;
  };
  // An expected 0 means that no usable orientation was found. For "entries past the end" the tag
  // is changed as well as the entry count: with the tag intact, the first entry would answer
  // before the walk got past the end.
  const Case cases[] = {
      {"little-endian", good, 6},
      {"big-endian", testsupport::exif_with_orientation(7, true), 7},
      {"after Exif", with_prefix, 6},
      {"value 0", testsupport::exif_with_orientation(0), 0},
      {"value 9", testsupport::exif_with_orientation(9), 0},
      {"a LONG", changed(12, 4), 0},
      {"a count of 2", changed(14, 2), 0},
      {"directory past the end", changed(4, 200), 0},
      {"no orientation entry", changed(10, 0x13), 0},
      {"entries past the end", changed(8, 9, changed(10, 0x13)), 0},
      {"cut", Bytes(good.begin(), good.begin() + 16), 0},
      {"not TIFF", changed(0, 'X'), 0},
      {"empty", Bytes{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode::exif_orientation(c.block.data(), c.block.size()), c.orientation) << c.what;
}

}  // namespace
