// The PNG reader: palette and grey images exact against the pixels written,
// 16-bit samples, transparency over black, interlaced files, true colour
// through the quantizer, and cut, damaged or oversized files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>

#include "decode_fixture.h"
#include "support/hostile_files.h"
#include "support/png_webp_writer.h"

namespace {

using namespace decode_test;
using testsupport::encode_png;
using testsupport::PngImage;

// Every test here goes through read_png_bytes and then looks at shown, the images that reached the
// sink, and at the status. The reader is driven from memory, so no test needs a file of its own.
class PngReader : public DecodeTest {
 protected:
  // Reads straight from the vector's memory and stops short of decode::finish_image, so the image
  // state can still be checked afterwards. Tests that read many bad files in a row call
  // finish_image themselves between reads.
  decode::ReadStatus read_png_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return decode::read_image_source(image::ImageKind::png, source, 0);
  }
};

// Colour type 3 with a full palette of 1 << depth entries, and a pattern made for the same number
// of values. Depth 2, for example, gives 4 entries. PNG allows depths 1, 2, 4 and 8 here.
PngImage indexed(int width, int height, int depth) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colorType = 3;
  image.bitDepth = depth;
  image.palette = testsupport::colour_palette(1 << depth);
  const Bytes p = pattern(width, height, 1 << depth);
  image.samples.assign(p.begin(), p.end());
  return image;
}

// Colour type 0. The pattern is made for at most 256 values even at 16 bits, because the result is
// shown with 256 levels.
PngImage grey(int width, int height, int depth) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colorType = 0;
  image.bitDepth = depth;
  const Bytes p = pattern(width, height, depth >= 8 ? 256 : 1 << depth);
  image.samples.assign(p.begin(), p.end());
  // Multiplying by 257 repeats the byte in both halves: 200 becomes 51400, which is 0xC8C8. The
  // high byte then gives back exactly 200, which is what values() relies on.
  if (depth == 16)
    for (uint16_t& s : image.samples) s = uint16_t(s * 257);
  return image;
}

// Builds 8-bit or 16-bit samples from the same smooth picture, so the results of all variants can
// be measured against one source.
PngImage true_colour(int width, int height, bool alpha = false, int depth = 8) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colorType = alpha ? 6 : 2;
  image.bitDepth = depth;
  const Bytes rgb = testsupport::smooth_picture(width, height);
  for (size_t i = 0; i < rgb.size(); ++i) {
    image.samples.push_back(uint16_t(depth == 16 ? rgb[i] * 257 : rgb[i]));
    // The source has three bytes a pixel, so after each blue sample (i = 2, 5, 8 and so on) a
    // fully opaque alpha is added. Blending must therefore leave the colours as they are.
    if (alpha && i % 3 == 2) image.samples.push_back(uint16_t(depth == 16 ? 65535 : 255));
  }
  return image;
}

// The pixels an exactly shown palette or grey image must have: the samples themselves, or the high
// byte of each at 16 bits.
Bytes values(const PngImage& image) {
  Bytes v;
  for (uint16_t s : image.samples) v.push_back(uint8_t(image.bitDepth == 16 ? s >> 8 : s));
  return v;
}

// The widths try the packing of small samples: at 1 bit, width 7 leaves one spare bit in its byte
// and 13 leaves three in its second, while 64 fills whole bytes. Interlaced, width 1 also leaves
// some passes without pixels, as the second pass starts at column 4.
TEST_F(PngReader, PaletteImagesShowTheirOwnPaletteExactly) {
  for (int depth : {1, 2, 4, 8})
    for (bool interlaced : {false, true})
      for (int width : {1, 7, 13, 64}) {
        SCOPED_TRACE(::testing::Message()
                     << depth << " bits, width " << width << (interlaced ? ", interlaced" : ""));
        shown.clear();
        PngImage image = indexed(width, 9, depth);
        image.interlaced = interlaced;
        EXPECT_EQ(read_png_bytes(encode_png(image)), decode::ReadStatus::ok);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].pixels, values(image));
        // An ASSERT, as the palettes can only be compared sensibly when the count of colours is
        // right.
        ASSERT_EQ(shown[0].count, 1 << depth);
        EXPECT_EQ(shown[0].palette, image.palette);
        EXPECT_EQ(image::imageInfo.kind, image::ImageKind::png);
      }
}

TEST_F(PngReader, GreyImagesShowAGreyRampExactly) {
  for (int depth : {1, 2, 4, 8, 16})
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message() << depth << " bits" << (interlaced ? ", interlaced" : ""));
      shown.clear();
      PngImage image = grey(11, 6, depth);
      image.interlaced = interlaced;
      EXPECT_EQ(read_png_bytes(encode_png(image)), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].pixels, values(image));
      const int levels = depth >= 8 ? 256 : 1 << depth;
      ASSERT_EQ(shown[0].count, levels);
      // The levels are spread evenly from 0 to 255: at 2 bits they are 0, 85, 170 and 255. One
      // byte of each palette entry is compared, the middle one.
      for (int i = 0; i < levels; ++i)
        ASSERT_EQ(shown[0].palette[size_t(i) * 3 + 1], i * 255 / (levels - 1)) << i;
    }
}

TEST_F(PngReader, TransparencyIsShownOverBlack) {
  // Palette alphas darken their entries; a transparent grey level is black;
  // grey with alpha is the grey level times its alpha.
  PngImage image = indexed(4, 2, 2);
  // Three alphas for four entries: PNG takes entries past the end of the list as opaque, so the
  // fourth must come out unchanged.
  image.alphas = {255, 0, 128};
  EXPECT_EQ(read_png_bytes(encode_png(image)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  const Bytes& p = image.palette;
  EXPECT_EQ(Bytes(shown[0].palette.begin(), shown[0].palette.begin() + 3),
            Bytes(p.begin(), p.begin() + 3));
  EXPECT_EQ(Bytes(shown[0].palette.begin() + 3, shown[0].palette.begin() + 6), (Bytes{0, 0, 0}));
  // Adding 127 before dividing by 255 rounds to the nearest value, so the reader must round and
  // not cut off.
  EXPECT_EQ(shown[0].palette[6], (p[6] * 128 + 127) / 255);
  EXPECT_EQ(Bytes(shown[0].palette.begin() + 9, shown[0].palette.end()),
            Bytes(p.begin() + 9, p.end()));

  shown.clear();
  PngImage key = grey(4, 2, 4);
  // Level 3 has its palette entry at bytes 9 to 11, which must turn black. Level 2 beside it keeps
  // its place in the ramp, 2 * 255 / 15 = 34.
  key.transparentGrey = 3;
  EXPECT_EQ(read_png_bytes(encode_png(key)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(Bytes(shown[0].palette.begin() + 9, shown[0].palette.begin() + 12), (Bytes{0, 0, 0}));
  EXPECT_EQ(shown[0].palette[6], 2 * 255 / 15);

  shown.clear();
  PngImage ga;
  ga.width = 3;
  ga.height = 1;
  ga.colorType = 4;
  // Pairs of grey and alpha: the same grey 200, opaque, transparent and partly covered. The last
  // gives (200 * 100 + 127) / 255 = 78.
  ga.samples = {200, 255, 200, 0, 200, 100};
  EXPECT_EQ(read_png_bytes(encode_png(ga)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].pixels, (Bytes{200, 0, uint8_t((200 * 100 + 127) / 255)}));
  // The blending goes into the pixels here, so the palette must still be the plain grey ramp, with
  // entry 77 holding 77.
  EXPECT_EQ(shown[0].palette[3 * 77], 77);
}

// Quantized pixels cannot match exactly, so closeness is measured as PSNR after expanding them
// through the palette. The blurred figure evens out dithering and carries the fixed floor of 38
// dB; the unblurred one only has to rise with the second pass.
TEST_F(PngReader, TrueColourIsQuantizedCloseToItsSource) {
  const int w = 160, h = 120;
  const Bytes source = testsupport::smooth_picture(w, h);
  struct Case {
    const char* what;
    PngImage image;
  };
  PngImage interlaced = true_colour(w, h);
  interlaced.interlaced = true;
  const Case cases[] = {
      {"RGB", true_colour(w, h)},
      {"RGBA, opaque", true_colour(w, h, true)},
      {"RGB, 16 bits", true_colour(w, h, false, 16)},
      {"RGB, interlaced", interlaced},
  };
  for (const Case& c : cases) {
    const Bytes bytes = encode_png(c.image);
    // Indexed by two_pass: element 0 is the one-pass result and element 1 the two-pass result,
    // compared once both are in.
    double blurred[2] = {}, plain[2] = {};
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (two_pass ? ", two passes" : ", one pass"));
      shown.clear();
      settings::set_two_pass_quantize(two_pass);
      EXPECT_EQ(read_png_bytes(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
      blurred[two_pass] = testsupport::psnr(rgb, source, w, h, 1.5);
      plain[two_pass] = testsupport::psnr(rgb, source, w, h, 0);
      EXPECT_GE(blurred[two_pass], 38.0);
      std::printf("PNG %s, %s: PSNR %.2f dB blurred, %.2f dB not\n", c.what,
                  two_pass ? "two passes" : "one pass", blurred[two_pass], plain[two_pass]);
    }
    EXPECT_GT(blurred[1], blurred[0]) << c.what;
    EXPECT_GT(plain[1], plain[0]) << c.what;
  }
}

// Both pixels are white and differ only in alpha, so the first must be black and the second white.
// They are compared as colours, since the quantizer chooses the palette indices.
TEST_F(PngReader, AlphaOfTrueColourIsOverBlack) {
  PngImage image;
  image.width = 2;
  image.height = 1;
  image.colorType = 6;
  image.samples = {255, 255, 255, 0, 255, 255, 255, 255};
  EXPECT_EQ(read_png_bytes(encode_png(image)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
  EXPECT_EQ(rgb, (Bytes{0, 0, 0, 255, 255, 255}));
}

// Sets a chunk's bytes and mends its CRC.
void patch_chunk(Bytes& png, size_t chunk_at, size_t offset, const Bytes& data) {
  // A PNG chunk is a four-byte big-endian length, a four-byte type, the data and a four-byte CRC.
  // The length counts the data alone, so the data begins 8 bytes in. The caller keeps offset plus
  // data within that length, since nothing here checks it.
  const uint32_t length = uint32_t(png[chunk_at]) << 24 | uint32_t(png[chunk_at + 1]) << 16 |
                          uint32_t(png[chunk_at + 2]) << 8 | png[chunk_at + 3];
  std::copy(data.begin(), data.end(), png.begin() + long(chunk_at + 8 + offset));
  // The CRC covers the type and the data but not the length field, hence the start at 4 and the
  // size of length + 4.
  const uLong crc = crc32(0, &png[chunk_at + 4], uInt(length + 4));
  for (int i = 0; i < 4; ++i) png[chunk_at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

TEST_F(PngReader, BadFilesGiveTheirStatus) {
  // The header chunk follows the 8-byte signature, with the width at offset 0 of its data and the
  // height at 4. Its CRC is mended after each change, so the size itself is what gets refused.
  const Bytes good = encode_png(true_colour(20, 10));
  Bytes not_png = good;
  not_png[1] = 'Q';
  EXPECT_EQ(read_png_bytes(not_png), decode::ReadStatus::not_standard_type);
  Bytes wide = good;
  patch_chunk(wide, 8, 0, {0, 0, 0x9C, 0x40});  // width 40000
  EXPECT_EQ(read_png_bytes(wide), decode::ReadStatus::insufficient_memory);
  Bytes tall = good;
  patch_chunk(tall, 8, 4, {0, 1, 0, 0});  // height 65536
  EXPECT_EQ(read_png_bytes(tall), decode::ReadStatus::insufficient_memory);
  Bytes bad_crc = good;
  // IEND takes the last 12 bytes and the image data's CRC the four before it, so size - 14 is the
  // third byte of that CRC.
  bad_crc[bad_crc.size() - 14] ^= 0xFF;  // the image data's check value, before IEND
  const decode::ReadStatus status = read_png_bytes(bad_crc);
  EXPECT_EQ(status, decode::ReadStatus::error_reading);
  // shown is not cleared between the four reads, so this covers all of them.
  EXPECT_TRUE(shown.empty());
}

// Cuts at each length from an empty file to one byte short, for a palette, an interlaced and a
// true-colour image, in one pass and in two.
TEST_F(PngReader, EveryCutEndsWithAStatus) {
  PngImage interlaced = indexed(24, 16, 8);
  interlaced.interlaced = true;
  for (const PngImage& image : {indexed(24, 16, 4), interlaced, true_colour(24, 16)}) {
    const Bytes bytes = encode_png(image);
    for (bool two_pass : {false, true}) {
      settings::set_two_pass_quantize(two_pass);
      for (size_t cut = 0; cut < bytes.size(); ++cut) {
        shown.clear();
        const decode::ReadStatus status =
            read_png_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut)));
        ASSERT_TRUE(status == decode::ReadStatus::unexpected_eof ||
                    status == decode::ReadStatus::not_standard_type ||
                    status == decode::ReadStatus::error_reading || status == decode::ReadStatus::ok)
            << cut << " " << status;
        // A whole image is shown; a refused one is not.
        if (status == decode::ReadStatus::ok) {
          EXPECT_EQ(shown.size(), 1u) << cut;
        }
        if (status == decode::ReadStatus::not_standard_type ||
            status == decode::ReadStatus::error_reading) {
          EXPECT_TRUE(shown.empty()) << cut;
        }
        // The signature (8 bytes) and the whole header chunk (4 + 4 + 13 + 4 = 25) make 33. Once
        // those are in, a cut file may no longer be called the wrong type.
        if (status == decode::ReadStatus::not_standard_type) {
          EXPECT_LT(cut, 33u);
        }
        decode::finish_image(decode::ReadStatus::ok);
      }
    }
  }
}

// Changes one byte in three, one at a time, each in a fresh copy. XOR with a value other than zero
// always alters the byte. The range check relies on the order of ReadStatus, from ok to
// unexpected_eof; whether an image is shown is left open.
TEST_F(PngReader, DamagedBytesEndWithAStatus) {
  const Bytes bytes = encode_png(true_colour(24, 16, true));
  for (size_t at = 0; at < bytes.size(); at += 3) {
    shown.clear();
    Bytes bad = bytes;
    bad[at] = uint8_t(bad[at] ^ 0x5A);
    const decode::ReadStatus status = read_png_bytes(bad);
    ASSERT_GE(status, decode::ReadStatus::ok) << at;
    ASSERT_LE(status, decode::ReadStatus::unexpected_eof) << at;
    decode::finish_image(decode::ReadStatus::ok);
  }
}

TEST_F(PngReader, TwoPassesShowTheQuantizingScreenFirst) {
  const Bytes bytes = encode_png(true_colour(200, 150));
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "two passes" : "one pass");
    shown.clear();
    settings::set_two_pass_quantize(two_pass);
    int quantizing = 0, quantizing_bar = 0, decoding = 0;
    // The progress screens are there only while the reader works, so they are looked at from a
    // callback given to the source and counted, then judged after the read.
    NotingSource source(bytes, [&] {
      if (row_text(1).find("Quantizing and dithering image to 256 colors...") == 0) {
        ++quantizing;
        EXPECT_EQ(row_text(0).rfind("Image:  ", 0), 0u);
        if (char_at(21, 14) == 219) ++quantizing_bar;
      }
      if (row_text(0).find("De-compressing image...") == 0) ++decoding;
    });
    EXPECT_EQ(decode::read_image_source(image::ImageKind::png, source, 0), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GT(decoding, 1);
    if (two_pass) {
      EXPECT_GT(quantizing, 1);
      EXPECT_GT(quantizing_bar, 0);
    } else {
      EXPECT_EQ(quantizing, 0);
    }
    // Checked without calling finish_image: the read itself must leave the progress state at 0.
    EXPECT_EQ(decode::decodeState.progressState, 0);
  }
}

// A cut interlaced file shows every row its passes gave, and the first of
// two passes counts every one of them: the even rows, whole once the sixth
// pass is in, come out closer to their source than in one pass.
TEST_F(PngReader, TwoPassesCountEveryRowOfACutInterlacedFile) {
  const int w = 160, h = 120;
  PngImage image = true_colour(w, h);
  image.interlaced = true;
  const Bytes bytes = encode_png(image);
  const Bytes cut(bytes.begin(), bytes.begin() + long(bytes.size() * 3 / 4));
  const Bytes source = testsupport::smooth_picture(w, h);
  // Keeps rows 0, 2, 4 and so on, 60 of the 120. The seventh interlace pass carries exactly the
  // odd rows, so a cut within it leaves the even ones complete, and they can be measured without
  // the gaps.
  auto even_rows = [&](const Bytes& rgb) {
    Bytes rows;
    for (int y = 0; y < h; y += 2)
      rows.insert(rows.end(), rgb.begin() + long(y) * w * 3, rgb.begin() + long(y + 1) * w * 3);
    return rows;
  };
  double even[2] = {};
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "two passes" : "one pass");
    shown.clear();
    settings::set_two_pass_quantize(two_pass);
    EXPECT_EQ(read_png_bytes(cut), decode::ReadStatus::unexpected_eof);
    ASSERT_EQ(shown.size(), 1u);
    const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
    even[two_pass] = testsupport::psnr(even_rows(rgb), even_rows(source), w, h / 2, 0);
    decode::finish_image(decode::ReadStatus::ok);
  }
  EXPECT_GE(even[1], 30.0);
  EXPECT_GT(even[1], even[0]);
}

// An interlaced file too big for a small heap is put together in the swap
// directory's unnamed file, pass by pass, and shows exactly what it shows
// when the heap holds it.
TEST_F(PngReader, AnInterlacedImageBeyondTheHeapIsPutTogetherOnDisk) {
  SwapDirectory swap;
  // At 300 x 200 with four bytes a pixel this takes 240000 bytes, more than the small heap of
  // 153600. The palette image takes 121503, less than that heap on its own, and is still expected
  // to go to disk.
  PngImage colour = true_colour(300, 200, true);
  colour.interlaced = true;
  PngImage palette = indexed(401, 303, 8);
  palette.interlaced = true;
  for (const PngImage& image : {colour, palette}) {
    const Bytes bytes = encode_png(image);
    std::vector<Shown> seen;
    for (bool small : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "colour type " << image.colorType
                                        << (small ? ", small heap" : ", default machine"));
      // Set up anew each round, as the count of files made is expected to be 0 on the default
      // machine even after a small one made 1.
      machine(small ? small_machine(150 * 1024) : platform::MachineProfile{});
      install_sink();
      shown.clear();
      EXPECT_EQ(read_png_bytes(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      seen.push_back(shown[0]);
      EXPECT_EQ(platform::file_memory_state.made, small ? 1 : 0);
      EXPECT_TRUE(platform::file_memory_state.held.empty()) << "the work area is given back";
    }
    EXPECT_EQ(seen[0].pixels, seen[1].pixels);
    EXPECT_EQ(seen[0].palette, seen[1].palette);
    // Only the palette image can be held against its own samples; the colour one has been through
    // the quantizer, so its two results are compared with each other.
    if (image.colorType == 3) {
      EXPECT_EQ(seen[1].pixels, values(image));
    }
  }
  // With nowhere to put it together: "Insufficient Memory".
  swap.make_missing();
  machine(small_machine(150 * 1024));
  install_sink();
  shown.clear();
  EXPECT_EQ(read_png_bytes(encode_png(colour)), decode::ReadStatus::insufficient_memory);
  EXPECT_TRUE(shown.empty());
}

// The hostile interlaced file (68 bytes claiming 32767 x 32767 RGBA, 4 GB
// put together) ends at once with its status, holding nothing.
TEST_F(PngReader, AFewBytesClaimingTheLargestInterlacedImageEndWithAStatus) {
  // The swap directory is there, so having nowhere to put the image is not what ends the read: the
  // status must be error_reading, not insufficient_memory.
  SwapDirectory swap;
  EXPECT_EQ(read_png_bytes(testsupport::hostile_png().bytes), decode::ReadStatus::error_reading);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(platform::file_memory_state.held.empty());
}

}  // namespace
