// The JPEG XL reader: lossy and lossless pictures through the quantizer near
// the library's own decode, alpha over black, the file's orientation applied
// once, and cut or damaged files.
#include <gtest/gtest.h>

#include <cstdio>

#include "decode_fixture.h"
#include "platform/platform.h"
#include "support/jxl_writer.h"
#include "support/png_webp_writer.h"

namespace {

using namespace decode_test;
using testsupport::JxlImage;

class JxlReader : public DecodeTest {
 protected:
  decode::ReadStatus read_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    const decode::ReadStatus status = decode::read_image_source(image::ImageKind::jxl, source, 0);
    // (Finished as a good read: a failure's status screen would wait for a key.)
    decode::finish_image(decode::ReadStatus::ok);
    return status;
  }
};

JxlImage picture(int width, int height, bool lossless, bool alpha = false) {
  JxlImage image;
  image.width = width;
  image.height = height;
  image.lossless = lossless;
  image.alpha = alpha;
  const Bytes rgb = testsupport::smooth_picture(width, height);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    image.samples.insert(image.samples.end(), rgb.begin() + long(i), rgb.begin() + long(i) + 3);
    if (alpha) image.samples.push_back(128);
  }
  return image;
}

TEST_F(JxlReader, PicturesAreQuantizedCloseToTheLibrarysDecode) {
  struct Case {
    const char* what;
    bool lossless, alpha;
    int orientation;
  };
  const Case cases[] = {{"lossy", false, false, 1},
                        {"lossless", true, false, 1},
                        {"lossy with alpha", false, true, 1},
                        {"lossless, turned a quarter", true, false, 6}};
  const int w = 300, h = 200;  // more than one of the decoder's groups across
  for (const Case& c : cases) {
    JxlImage image = picture(w, h, c.lossless, c.alpha);
    image.orientation = c.orientation;
    const Bytes bytes = testsupport::encode_jxl(image);
    ASSERT_FALSE(bytes.empty()) << c.what;
    int lw = 0, lh = 0;
    const Bytes expected = testsupport::decode_jxl_rgb(bytes, &lw, &lh);
    ASSERT_EQ(expected.size(), size_t(w * h * 3)) << c.what;
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (two_pass ? ", two passes" : ", one pass"));
      shown.clear();
      settings::set_two_pass_quantize(two_pass);
      ASSERT_EQ(read_bytes(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      ASSERT_EQ(shown[0].width, lw);
      ASSERT_EQ(shown[0].height, lh);
      const double blurred = testsupport::psnr(
          testsupport::expand(shown[0].pixels, shown[0].palette), expected, lw, lh, 1.5);
      EXPECT_GE(blurred, 38.0);
      std::printf("JPEG XL %s, %s: PSNR %.2f dB blurred\n", c.what,
                  two_pass ? "two passes" : "one pass", blurred);
    }
  }
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

// A picture that does not fit the heap beside the decoder's share is drawn
// into the swap directory's unnamed file, given back once read, and shows
// what it shows when the heap holds it; with a heap too small for the
// decoder's share the read ends with "Insufficient Memory".
TEST_F(JxlReader, APictureBeyondTheHeapIsDrawnOnDisk) {
  SwapDirectory swap;
  const int w = 512, h = 384;
  for (bool lossless : {false, true}) {
    const Bytes bytes = testsupport::encode_jxl(picture(w, h, lossless));
    ASSERT_FALSE(bytes.empty());
    std::vector<Shown> seen;
    for (bool small : {false, true}) {
      for (bool two_pass : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (lossless ? "lossless" : "lossy")
                                          << (small ? ", small heap" : ", default machine")
                                          << (two_pass ? ", two passes" : ", one pass"));
        machine(small ? small_machine(w * h * 3 + 512 * 1024, 1 << 20)
                      : platform::MachineProfile{});
        install_sink();
        settings::set_two_pass_quantize(two_pass);
        shown.clear();
        ASSERT_EQ(read_bytes(bytes), decode::ReadStatus::ok);
        ASSERT_EQ(shown.size(), 1u);
        seen.push_back(shown[0]);
        EXPECT_EQ(platform::file_memory_state.made, small ? 1 : 0);
        EXPECT_TRUE(platform::file_memory_state.held.empty()) << "the work area is given back";
      }
    }
    // (Two passes choose their palette by the heap they find: one pass is compared.)
    EXPECT_EQ(seen[0].pixels, seen[2].pixels);
    EXPECT_EQ(seen[0].palette, seen[2].palette);
    machine(small_machine(w * h * 2, 1 << 20));
    install_sink();
    shown.clear();
    EXPECT_EQ(read_bytes(bytes), decode::ReadStatus::insufficient_memory);
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(JxlReader, CutAndDamagedFilesEndWithAStatus) {
  for (bool lossless : {false, true}) {
    const Bytes bytes = testsupport::encode_jxl(picture(40, 30, lossless));
    ASSERT_FALSE(bytes.empty());
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      shown.clear();
      const decode::ReadStatus status = read_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut)));
      ASSERT_TRUE(status == decode::ReadStatus::unexpected_eof ||
                  status == decode::ReadStatus::not_standard_type ||
                  status == decode::ReadStatus::error_reading)
          << cut << " " << status;
      if (status != decode::ReadStatus::unexpected_eof) {
        EXPECT_TRUE(shown.empty()) << cut;
      }
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
      Bytes bad = bytes;
      bad[at] = uint8_t(bad[at] ^ 0xA5);
      const decode::ReadStatus status = read_bytes(bad);
      ASSERT_GE(status, decode::ReadStatus::ok) << at;
      ASSERT_LE(status, decode::ReadStatus::unexpected_eof) << at;
    }
  }
  EXPECT_EQ(read_bytes(Bytes(40, 'x')), decode::ReadStatus::not_standard_type);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

}  // namespace
