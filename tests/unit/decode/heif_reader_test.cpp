// The HEIF reader: HEIC and AVIF pictures (8 and 10 bits, with alpha over
// black) through the quantizer near the library's own decode; the file's
// rotation applied once, its EXIF orientation not again; cut and damaged
// files.
#include <gtest/gtest.h>

#include <cstdio>

#include "decode_fixture.h"
#include "platform/platform.h"
#include "support/heif_writer.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

namespace {

using namespace decode_test;
using testsupport::HeifImage;

// Pictures are made as samples, encoded as HEIC or AVIF and read back through the same pipeline as
// the other formats. The yardstick is the library's own decode of the same encoded bytes, so the
// codec's losses do not count against the reader. Since the result has at most a palette's
// colours, it is expanded to RGB and compared by PSNR after a blur, which evens out the dithering.
// Reads go through read_bytes, which finishes the image each time, so that a later read or a check
// of the heap finds nothing held.
class HeifReader : public DecodeTest {
 protected:
  decode::ReadStatus read_bytes(image::ImageKind kind, const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    const decode::ReadStatus status = decode::read_image_source(kind, source, 0);
    // (Finished as a good read: a failure's status screen would wait for a key.)
    decode::finish_image(decode::ReadStatus::ok);
    return status;
  }
};

// Builds interleaved samples, three a pixel or four with alpha, from the 8-bit test picture.
HeifImage picture(int width, int height, bool avif, int bits = 8, bool alpha = false) {
  HeifImage image;
  image.width = width;
  image.height = height;
  image.avif = avif;
  image.bits = bits;
  image.alpha = alpha;
  const Bytes rgb = testsupport::smooth_picture(width, height);
  const unsigned top = (1u << bits) - 1;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // Stretches 0..255 to the full range of the depth, rounding down: at 10 bits top is 1023, and
    // 200 becomes 200 * 1023 / 255 = 802.
    for (int c = 0; c < 3; ++c) image.samples.push_back(uint16_t(rgb[i + size_t(c)] * top / 255));
    // One alpha for the whole picture, about half: 127 of 255 at 8 bits. Shown over black, the
    // colours come out at about half their brightness.
    if (alpha) image.samples.push_back(uint16_t(top / 2));
  }
  return image;
}

TEST_F(HeifReader, PicturesAreQuantizedCloseToTheLibrarysDecode) {
  struct Case {
    const char* what;
    bool avif;
    int bits;
    bool alpha;
  };
  const Case cases[] = {
      {"HEIC", false, 8, false},          {"HEIC 10 bits", false, 10, false},
      {"AVIF", true, 8, false},           {"HEIC 12 bits", false, 12, false},
      {"AVIF with alpha", true, 8, true}, {"HEIC with alpha", false, 8, true},
  };
  const int w = 128, h = 96;
  for (const Case& c : cases) {
    const Bytes bytes = testsupport::encode_heif(picture(w, h, c.avif, c.bits, c.alpha));
    // Stops here if the encoder gave nothing, since the comparisons below would have no reference.
    ASSERT_FALSE(bytes.empty()) << c.what;
    const Bytes expected = testsupport::decode_heif_rgb(bytes);
    ASSERT_EQ(expected.size(), size_t(w * h * 3)) << c.what;
    const image::ImageKind kind = c.avif ? image::ImageKind::avif : image::ImageKind::heif;
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (two_pass ? ", two passes" : ", one pass"));
      shown.clear();
      settings::set_two_pass_quantize(two_pass);
      ASSERT_EQ(read_bytes(kind, bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].width, w);
      EXPECT_EQ(shown[0].height, h);
      const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
      // The last argument is the blur's size; without it the dither pattern itself would count as
      // error.
      const double blurred = testsupport::psnr(rgb, expected, w, h, 1.5);
      EXPECT_GE(blurred, 38.0);
      std::printf("%s, %s: PSNR %.2f dB blurred\n", c.what, two_pass ? "two passes" : "one pass",
                  blurred);
    }
  }
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(HeifReader, ARotationAndAnExifTagTurnThePictureOnce) {
  const int w = 96, h = 64;
  HeifImage image = picture(w, h, false);
  image.orientation = 6;
  // The same quarter turn is stated twice, once as the file's rotation and once in EXIF. A reader
  // that obeyed both would turn the picture by half and leave it 96 x 64.
  image.exif = testsupport::exif_with_orientation(6);
  const Bytes bytes = testsupport::encode_heif(image);
  ASSERT_FALSE(bytes.empty());
  int lw = 0, lh = 0;
  const Bytes expected = testsupport::decode_heif_rgb(bytes, &lw, &lh);
  ASSERT_EQ(lw, h);  // the library's turn: a quarter
  ASSERT_EQ(lh, w);
  settings::set_two_pass_quantize(true);
  ASSERT_EQ(read_bytes(image::ImageKind::heif, bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  // The sizes are asserted before the comparison, which goes through both pictures as 64 wide and
  // 96 high.
  ASSERT_EQ(shown[0].width, h);
  ASSERT_EQ(shown[0].height, w);
  EXPECT_GE(testsupport::psnr(testsupport::expand(shown[0].pixels, shown[0].palette), expected, h,
                              w, 1.5),
            38.0);
}

// A picture whose copy does not fit the heap beside the library's share is
// held in the swap directory's unnamed file, given back once read, and
// shows what it shows when the heap holds it; with a heap too small for the
// library's share the read ends with "Insufficient Memory".
TEST_F(HeifReader, APictureBeyondTheHeapIsHeldOnDisk) {
  SwapDirectory swap;
  const int w = 400, h = 300;
  for (bool avif : {false, true}) {
    const Bytes bytes = testsupport::encode_heif(picture(w, h, avif));
    ASSERT_FALSE(bytes.empty());
    const image::ImageKind kind = avif ? image::ImageKind::avif : image::ImageKind::heif;
    std::vector<Shown> seen;
    for (bool small : {false, true}) {
      for (bool two_pass : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << (avif ? "AVIF" : "HEIC") << (small ? ", small heap" : ", default machine")
                     << (two_pass ? ", two passes" : ", one pass"));
        // The small heap is 400 * 300 * 3 + 262144 = 622144 bytes, of which the picture's RGB copy
        // alone would take 360000.
        machine(small ? small_machine(w * h * 3 + 256 * 1024, 1 << 20)
                      : platform::MachineProfile{});
        install_sink();
        settings::set_two_pass_quantize(two_pass);
        shown.clear();
        ASSERT_EQ(read_bytes(kind, bytes), decode::ReadStatus::ok);
        ASSERT_EQ(shown.size(), 1u);
        // The loops fill this in a fixed order: 0 and 1 are the default machine with one and two
        // passes, 2 and 3 the small heap. The comparison of 0 with 2 below depends on that order.
        seen.push_back(shown[0]);
        // The file must be made for the small heap and must not be made when the heap has room, so
        // the disk is used only at need.
        EXPECT_EQ(platform::file_memory_state.made, small ? 1 : 0);
        EXPECT_TRUE(platform::file_memory_state.held.empty()) << "the work area is given back";
      }
    }
    // (Two passes choose their palette by the heap they find: one pass is compared.)
    EXPECT_EQ(seen[0].pixels, seen[2].pixels);
    EXPECT_EQ(seen[0].palette, seen[2].palette);
    // 240000 bytes, less than even the 360000 of the RGB copy.
    machine(small_machine(w * h * 2, 1 << 20));
    install_sink();
    shown.clear();
    EXPECT_EQ(read_bytes(kind, bytes), decode::ReadStatus::insufficient_memory);
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(HeifReader, CutAndDamagedFilesEndWithAStatus) {
  for (bool avif : {false, true}) {
    const Bytes bytes = testsupport::encode_heif(picture(32, 24, avif));
    ASSERT_FALSE(bytes.empty());
    const image::ImageKind kind = avif ? image::ImageKind::avif : image::ImageKind::heif;
    // Every seventh length, always short of the whole file. Unlike a cut GIF, none of these may
    // end as ok or show a part of the picture.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
      shown.clear();
      const decode::ReadStatus status =
          read_bytes(kind, Bytes(bytes.begin(), bytes.begin() + long(cut)));
      ASSERT_TRUE(status == decode::ReadStatus::unexpected_eof ||
                  status == decode::ReadStatus::not_standard_type ||
                  status == decode::ReadStatus::error_reading)
          << cut << " " << status;
      EXPECT_TRUE(shown.empty()) << cut;
    }
    for (size_t at = 0; at < bytes.size(); at += 3) {
      Bytes bad = bytes;
      // 0xA5 has four bits set, so the exclusive or changes the byte whatever it held.
      bad[at] = uint8_t(bad[at] ^ 0xA5);
      const decode::ReadStatus status = read_bytes(kind, bad);
      // Damage may fall where it does no harm, so ok is accepted too. The two checks take the
      // statuses as a range and depend on the order of their values, from ok up to unexpected_eof.
      ASSERT_GE(status, decode::ReadStatus::ok) << at;
      ASSERT_LE(status, decode::ReadStatus::unexpected_eof) << at;
    }
  }
  EXPECT_EQ(read_bytes(image::ImageKind::heif, Bytes(64, 'x')),
            decode::ReadStatus::not_standard_type);
  // Covers all the reads above, good and failed: none may leave a block behind.
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

}  // namespace
