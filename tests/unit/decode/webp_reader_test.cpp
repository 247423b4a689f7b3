// The WebP reader: lossy and lossless pictures through the quantizer near
// their source, alpha over black, an animation's first frame, and cut or
// damaged files.
#include <gtest/gtest.h>

#include <cstdio>

#include "decode_fixture.h"
#include "support/png_webp_writer.h"

namespace {

using namespace decode_test;
using testsupport::encode_webp;
using testsupport::WebpImage;

class WebpReader : public DecodeTest {
 protected:
  decode::ReadStatus read_webp_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return decode::read_image_source(image::ImageKind::webp, source, 0);
  }
};

WebpImage picture(int width, int height, bool lossless, int alpha = 255) {
  WebpImage image;
  image.width = width;
  image.height = height;
  image.lossless = lossless;
  const Bytes rgb = testsupport::smooth_picture(width, height);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    image.rgba.insert(image.rgba.end(), rgb.begin() + long(i), rgb.begin() + long(i) + 3);
    image.rgba.push_back(uint8_t(alpha));
  }
  return image;
}

TEST_F(WebpReader, PicturesAreQuantizedCloseToTheirSource) {
  const int w = 160, h = 120;
  const Bytes source = testsupport::smooth_picture(w, h);
  for (bool lossless : {false, true}) {
    WebpImage image = picture(w, h, lossless);
    image.frames = 1;
    const Bytes bytes = encode_webp(image);
    ASSERT_FALSE(bytes.empty());
    double blurred[2] = {}, plain[2] = {};
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (lossless ? "lossless" : "lossy")
                                        << (two_pass ? ", two passes" : ", one pass"));
      shown.clear();
      settings::set_two_pass_quantize(two_pass);
      EXPECT_EQ(read_webp_bytes(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].width, w);
      EXPECT_EQ(image::imageInfo.kind, image::ImageKind::webp);
      const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
      blurred[two_pass] = testsupport::psnr(rgb, source, w, h, 1.5);
      plain[two_pass] = testsupport::psnr(rgb, source, w, h, 0);
      EXPECT_GE(blurred[two_pass], 38.0);
      std::printf("WebP %s, %s: PSNR %.2f dB blurred, %.2f dB not\n",
                  lossless ? "lossless" : "lossy", two_pass ? "two passes" : "one pass",
                  blurred[two_pass], plain[two_pass]);
    }
    EXPECT_GT(blurred[1], blurred[0]);
    EXPECT_GT(plain[1], plain[0]);
  }
}

TEST_F(WebpReader, AlphaIsShownOverBlack) {
  // Half transparent everywhere: the picture at half brightness, as the
  // library's own premultiplied decode has it.
  const int w = 64, h = 48;
  const Bytes bytes = encode_webp(picture(w, h, true, 128));
  const Bytes expected = testsupport::decode_webp_rgb(bytes);
  ASSERT_EQ(expected.size(), size_t(w * h * 3));
  settings::set_two_pass_quantize(true);
  EXPECT_EQ(read_webp_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
  EXPECT_GE(testsupport::psnr(rgb, expected, w, h, 1.5), 38.0);
  // Fully transparent is black.
  shown.clear();
  EXPECT_EQ(read_webp_bytes(encode_webp(picture(8, 8, true, 0))), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  for (uint8_t v : testsupport::expand(shown[0].pixels, shown[0].palette)) ASSERT_EQ(v, 0);
}

TEST_F(WebpReader, AnAnimationShowsItsFirstFrame) {
  const int w = 64, h = 48;
  WebpImage image = picture(w, h, true);
  image.frames = 3;
  const Bytes bytes = encode_webp(image);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(read_webp_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].width, w);
  EXPECT_EQ(shown[0].height, h);
  const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
  EXPECT_GE(testsupport::psnr(rgb, testsupport::smooth_picture(w, h), w, h, 1.5), 38.0);
}

TEST_F(WebpReader, CutAndDamagedFilesEndWithAStatus) {
  WebpImage animation = picture(24, 16, true);
  animation.frames = 2;
  for (const Bytes& bytes : {encode_webp(picture(24, 16, false)),
                             encode_webp(picture(24, 16, true)), encode_webp(animation)}) {
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      shown.clear();
      const decode::ReadStatus status =
          read_webp_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut)));
      // (A cut that only drops the chunk's padding byte loses nothing.)
      ASSERT_TRUE(status == decode::ReadStatus::unexpected_eof ||
                  status == decode::ReadStatus::not_standard_type ||
                  status == decode::ReadStatus::error_reading ||
                  (status == decode::ReadStatus::ok && cut + 1 == bytes.size()))
          << cut << " " << status;
      if (status != decode::ReadStatus::unexpected_eof && status != decode::ReadStatus::ok) {
        EXPECT_TRUE(shown.empty()) << cut;
      }
      decode::finish_image(decode::ReadStatus::ok);
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
      shown.clear();
      Bytes bad = bytes;
      bad[at] = uint8_t(bad[at] ^ 0xA5);
      const decode::ReadStatus status = read_webp_bytes(bad);
      ASSERT_GE(status, decode::ReadStatus::ok) << at;
      ASSERT_LE(status, decode::ReadStatus::unexpected_eof) << at;
      decode::finish_image(decode::ReadStatus::ok);
    }
  }
  const Bytes not_webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 0, 0, 0, 0};
  EXPECT_EQ(read_webp_bytes(not_webp), decode::ReadStatus::not_standard_type);
}

}  // namespace
