// The WebP reader: lossy and lossless pictures through the quantizer near
// their source, alpha over black, an animation's first frame, and cut or
// damaged files; the reader as a value: its header and its rows, twice for
// two passes.
#include <gtest/gtest.h>

#include <cstdio>

#include "decode_fixture.h"
#include "reader_runs.h"
#include "support/hostile_files.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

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

// A byte source that counts the bytes it gave.
class CountingSource final : public decode::ByteSource {
 public:
  explicit CountingSource(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
  size_t read(void* buffer, size_t size) override {
    const size_t n = memory_.read(buffer, size);
    given += n;
    return n;
  }
  int get_byte() override {
    ++given;
    return memory_.get_byte();
  }
  bool seek(int64_t offset) override { return memory_.seek(offset); }
  size_t given = 0;

 private:
  decode::MemorySource memory_;
};

TEST_F(WebpReader, AFileIsReadOnlyUpToItsRiffSize) {
  const Bytes still = encode_webp(picture(40, 30, false));
  Bytes padded = still;
  padded.resize(still.size() + (4 << 20), 0);  // as a file with a hole behind it
  CountingSource source(padded);
  EXPECT_EQ(decode::read_image_source(image::ImageKind::webp, source, 0), decode::ReadStatus::ok);
  EXPECT_EQ(source.given, still.size());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].width, 40);
}

// A picture beyond a small heap is decoded into the swap directory's
// unnamed file and shows what it shows when the heap holds it.
TEST_F(WebpReader, APictureBeyondTheHeapIsDecodedOnDisk) {
  SwapDirectory swap;
  for (bool lossless : {false, true}) {
    const Bytes bytes = encode_webp(picture(200, 150, lossless, 200));
    std::vector<Shown> seen;
    for (bool small : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (lossless ? "lossless" : "lossy")
                                        << (small ? ", small heap" : ", default machine"));
      // The lossless picture's own pixels are counted in XMS.
      machine(small ? small_machine(150 * 1024, 1 << 20) : platform::MachineProfile{});
      install_sink();
      shown.clear();
      EXPECT_EQ(read_webp_bytes(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      seen.push_back(shown[0]);
      EXPECT_EQ(platform::file_memory_state.made, small ? 1 : 0);
      EXPECT_TRUE(platform::file_memory_state.held.empty()) << "the work area is given back";
    }
    EXPECT_EQ(seen[0].pixels, seen[1].pixels);
    EXPECT_EQ(seen[0].palette, seen[1].palette);
  }
}

// What the library holds of its own is counted first: a lossless picture's
// pixels and an animation's canvases that the machine cannot hold end the
// read with "Insufficient Memory"; a lossy picture needs none.
TEST_F(WebpReader, LibraryMemoryTheMachineCannotHoldEndsTheRead) {
  SwapDirectory swap;
  WebpImage animation = picture(200, 150, true);
  animation.frames = 2;
  struct Case {
    const char* what;
    Bytes bytes;
    decode::ReadStatus status;
  } cases[] = {
      {"lossy", encode_webp(picture(200, 150, false)), decode::ReadStatus::ok},
      {"lossless", encode_webp(picture(200, 150, true)), decode::ReadStatus::insufficient_memory},
      {"animation", encode_webp(animation), decode::ReadStatus::insufficient_memory},
  };
  for (const Case& c : cases) {
    machine(small_machine(150 * 1024));
    install_sink();
    shown.clear();
    EXPECT_EQ(read_webp_bytes(c.bytes), c.status) << c.what;
    EXPECT_EQ(shown.size(), c.status == decode::ReadStatus::ok ? 1u : 0u) << c.what;
  }
  // The default machine holds them all, but not a canvas of 32767 x 32767.
  machine({});
  install_sink();
  for (const Case& c : cases) EXPECT_EQ(read_webp_bytes(c.bytes), decode::ReadStatus::ok) << c.what;
  EXPECT_EQ(read_webp_bytes(testsupport::hostile_animated_webp().bytes),
            decode::ReadStatus::insufficient_memory);
}

// The header carries what the file says of its picture: its size, true
// colour, the EXIF chunk's orientation and the ICCP chunk's profile as
// the file holds it. Two passes have the same rows twice.
TEST_F(WebpReader, AsAValueItsHeaderCarriesOrientationAndProfile) {
  const int w = 40, h = 24;
  WebpImage image = picture(w, h, true);
  image.exif = testsupport::exif_with_orientation(6);
  image.iccProfile = Bytes(300, 0x5C);
  const Bytes bytes = encode_webp(image);
  ASSERT_FALSE(bytes.empty());
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "two passes" : "one pass");
    auto reader = make_reader(image::ImageKind::webp, two_pass);
    ASSERT_TRUE(reader);
    decode::MemorySource source(bytes.data(), bytes.size());
    image::ImageInfo info;
    decode::ImageHeader header(info);
    ASSERT_EQ(reader->header(source, header, decode::reader_sink()), decode::ReadStatus::ok);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    EXPECT_EQ(info.kind, image::ImageKind::webp);
    EXPECT_TRUE(header.trueColour);
    EXPECT_EQ(header.orientation, 6);
    ASSERT_EQ(header.profileSize, image.iccProfile.size());
    EXPECT_EQ(Bytes(header.profile, header.profile + header.profileSize), image.iccProfile);
    KeptRows first(size_t(w) * 3);
    ASSERT_EQ(reader->rows(source, header, first), decode::ReadStatus::ok);
    EXPECT_EQ(first.rows.size(), size_t(h));
    EXPECT_EQ(first.begun, 1);
    EXPECT_EQ(first.ended, 1);
    if (!two_pass) continue;
    ASSERT_EQ(reader->again(source, header), decode::ReadStatus::ok);
    KeptRows second(size_t(w) * 3);
    ASSERT_EQ(reader->rows(source, header, second), decode::ReadStatus::ok);
    EXPECT_EQ(second.at, first.at);
    EXPECT_EQ(second.rows, first.rows);
  }
}

// A file cut short: the first of two passes counts only the rows its data
// gave, the second gives every row, black past them, and both say the
// file ended early.
TEST_F(WebpReader, AsAValueACutFileCountsTheRowsItHasAndShowsThemAll) {
  const int w = 64, h = 96;
  const Bytes bytes = encode_webp(picture(w, h, false));
  ASSERT_FALSE(bytes.empty());
  bool found = false;
  for (size_t cut = bytes.size() / 2; cut < bytes.size() && !found; cut += 16) {
    auto reader = make_reader(image::ImageKind::webp, true);
    decode::MemorySource source(bytes.data(), cut);
    image::ImageInfo info;
    decode::ImageHeader header(info);
    if (reader->header(source, header, decode::reader_sink()) != decode::ReadStatus::ok) continue;
    KeptRows counted(size_t(w) * 3);
    const decode::ReadStatus status = reader->rows(source, header, counted);
    if (status != decode::ReadStatus::unexpected_eof) continue;
    found = true;
    SCOPED_TRACE(::testing::Message() << "cut at " << cut);
    ASSERT_GT(counted.rows.size(), 0u);
    ASSERT_LT(counted.rows.size(), size_t(h));
    ASSERT_EQ(reader->again(source, header), decode::ReadStatus::ok);
    KeptRows stored(size_t(w) * 3);
    EXPECT_EQ(reader->rows(source, header, stored), decode::ReadStatus::unexpected_eof);
    ASSERT_EQ(stored.rows.size(), size_t(h));
    for (size_t y = 0; y < stored.rows.size(); ++y) {
      EXPECT_EQ(stored.at[y], int32_t(y));
      const Bytes expected = y < counted.rows.size() ? counted.rows[y] : Bytes(size_t(w) * 3, 0);
      EXPECT_EQ(stored.rows[y], expected) << y;
    }
  }
  EXPECT_TRUE(found) << "no cut gave part of the picture";
}

}  // namespace
