// The TIFF reader: true colour of every compression, strips and tiles,
// planes and byte orders through the quantizer near the library's own
// decode; palettes and grey levels exact; alpha over black; the first page
// of several; cut, damaged and hostile files; the reader as a value: its
// header and its rows, twice for two passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode_fixture.h"
#include "platform/platform.h"
#include "reader_runs.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

namespace {

using namespace decode_test;
using testsupport::encode_tiff;
using testsupport::TiffImage;

class TiffReader : public DecodeTest {
 protected:
  // Hands the bytes straight to the TIFF reader, with no choice by content before it, so broken
  // headers reach the reader too. The picture, if there is one, is added to the fixture's list of
  // shown images.
  decode::ReadStatus read_tiff_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return decode::read_image_source(image::ImageKind::tiff, source, 0);
  }
};

// The smooth picture as a TIFF of `samples` samples of `bits` bits: RGB,
// with an alpha of `alpha` as the fourth sample when there is one.
TiffImage colour_picture(int width, int height, int samples = 3, int bits = 8, int alpha = 255) {
  // Builds the samples pixel by pixel, the alpha after its three colours. Compression, tiles,
  // planes and byte order are left for the test to set before encoding.
  TiffImage image;
  image.width = width;
  image.height = height;
  image.samples = samples;
  image.bits = bits;
  const Bytes rgb = testsupport::smooth_picture(width, height);
  // 257 stretches 8 bits over 16 without loss at either end: 255 becomes 65535 and 128 becomes
  // 0x8080, so the high byte is the level itself.
  const unsigned scale = bits == 16 ? 257 : 1;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    for (int c = 0; c < 3; ++c) image.values.push_back(uint16_t(rgb[i + size_t(c)] * scale));
    if (samples == 4) image.values.push_back(uint16_t(alpha * scale));
  }
  return image;
}

TEST_F(TiffReader, ColourPicturesAreQuantizedCloseToTheLibrarysDecode) {
  struct Case {
    const char* what;
    // The compression and photometric numbers are those of the TIFF tags. A tile of 0 means
    // strips; otherwise it is both the width and the length of a tile.
    int compression, bits, tile;
    bool separate, bigEndian;
    int photometric = 2;
  };
  const Case cases[] = {
      {"none", 1, 8, 0, false, false},
      {"LZW", 5, 8, 0, false, false},
      {"deflate", 8, 8, 0, false, false},
      {"PackBits", 32773, 8, 0, false, false},
      {"JPEG YCbCr", 7, 8, 0, false, false, 6},
      {"JPEG RGB", 7, 8, 0, false, false},
      {"LZW tiles", 5, 8, 32, false, false},
      {"JPEG tiles", 7, 8, 32, false, false, 6},
      {"separate planes", 8, 8, 0, true, false},
      {"separate planes in tiles", 1, 8, 32, true, false},
      {"16 bits", 8, 16, 0, false, false},
      {"16 bits, big-endian", 5, 16, 16, false, true},
      {"big-endian", 32773, 8, 0, false, true},
  };
  // Neither side is a multiple of the tile sizes, so the last tiles are partly filled: with tiles
  // of 32, 150 leaves 22 columns and 100 leaves 4 rows.
  const int w = 150, h = 100;
  for (const Case& c : cases) {
    TiffImage image = colour_picture(w, h, 3, c.bits);
    image.compression = c.compression;
    image.photometric = c.photometric;
    image.tileWidth = image.tileLength = c.tile;
    image.separate = c.separate;
    image.bigEndian = c.bigEndian;
    const Bytes bytes = encode_tiff(image);
    ASSERT_FALSE(bytes.empty()) << c.what;
    // The measure is the library's own decode of the same file and not the source picture, so that
    // what JPEG loses is not charged to the reader.
    const Bytes expected = testsupport::decode_tiff_rgb(bytes);
    ASSERT_EQ(expected.size(), size_t(w * h * 3)) << c.what;
    // Both ways of quantizing see each file, the fixed palette of one pass and the chosen one of
    // two.
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (two_pass ? ", two passes" : ", one pass"));
      shown.clear();
      settings::set_two_pass_quantize(two_pass);
      ASSERT_EQ(read_tiff_bytes(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].width, w);
      EXPECT_EQ(shown[0].height, h);
      EXPECT_EQ(image::imageInfo.kind, image::ImageKind::tiff);
      const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
      // Both pictures are blurred before they are compared, because dithering is right on average
      // over neighbouring pixels and not at each one.
      const double blurred = testsupport::psnr(rgb, expected, w, h, 1.5);
      EXPECT_GE(blurred, 38.0);
      std::printf("TIFF %s, %s: PSNR %.2f dB blurred\n", c.what,
                  two_pass ? "two passes" : "one pass", blurred);
    }
  }
}

TEST_F(TiffReader, AlphaIsShownOverBlackAndCmykAsItsInks) {
  const int w = 64, h = 48;
  TiffImage unassociated = colour_picture(w, h, 4, 8, 128);
  // 2 marks the alpha as unassociated: the colours are stored at full strength and the reader has
  // to multiply them itself.
  unassociated.alpha = 2;
  unassociated.compression = 5;
  TiffImage cmyk;
  cmyk.width = w;
  cmyk.height = h;
  cmyk.samples = 4;
  cmyk.photometric = 5;
  const Bytes rgb = testsupport::smooth_picture(w, h);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // The black ink is what even the brightest channel lacks, and the other inks make up the rest.
    // For 200, 100, 50 it is 55, and the inks are 0, 127 and 191. A black pixel has k at 255,
    // where 255 - k would divide by zero, so its inks are set to 0.
    const int k = 255 - std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
    for (int c = 0; c < 3; ++c)
      cmyk.values.push_back(
          uint16_t(k == 255 ? 0 : (255 - rgb[i + size_t(c)] - k) * 255 / (255 - k)));
    cmyk.values.push_back(uint16_t(k));
  }
  for (const TiffImage* image : {&unassociated, &cmyk}) {
    const Bytes bytes = encode_tiff(*image);
    const Bytes expected = testsupport::decode_tiff_rgb(bytes);
    ASSERT_EQ(expected.size(), size_t(w * h * 3));
    shown.clear();
    settings::set_two_pass_quantize(true);
    // The source's colours never enter this comparison; the file's decode by the library is the
    // target for both pictures.
    ASSERT_EQ(read_tiff_bytes(bytes), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    const Bytes got = testsupport::expand(shown[0].pixels, shown[0].palette);
    EXPECT_GE(testsupport::psnr(got, expected, w, h, 1.5), 38.0) << image->photometric;
  }
  // Half transparent: half as bright as the picture.
  shown.clear();
  // Read once more, this time against a result worked out here, so that the reader and the library
  // cannot merely agree on the wrong background.
  ASSERT_EQ(read_tiff_bytes(encode_tiff(unassociated)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  Bytes half = rgb;
  // 128 / 255 of each value, rounded: 200 becomes (25600 + 127) / 255 = 100, and 255 becomes 128.
  for (uint8_t& v : half) v = uint8_t((v * 128 + 127) / 255);
  EXPECT_GE(
      testsupport::psnr(testsupport::expand(shown[0].pixels, shown[0].palette), half, w, h, 1.5),
      38.0);
}

TEST_F(TiffReader, PalettesAndGreyLevelsAreExact) {
  struct Case {
    const char* what;
    int photometric, bits, compression, tile;
  };
  const Case cases[] = {
      {"palette 8 bits", 3, 8, 5, 0},
      {"palette 4 bits", 3, 4, 32773, 0},
      {"palette 2 bits tiles", 3, 2, 8, 16},
      {"palette 1 bit", 3, 1, 1, 0},
      {"grey 8 bits", 1, 8, 8, 0},
      {"grey 4 bits", 1, 4, 5, 32},
      {"grey 1 bit, white first", 0, 1, 32773, 0},
  };
  // An odd width makes packed rows end inside a byte: 37 pixels of one bit take 5 bytes with 3
  // bits unused, and of four bits 19 bytes with half of one unused.
  const int w = 37, h = 21;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiffImage image;
    image.width = w;
    image.height = h;
    image.samples = 1;
    image.bits = c.bits;
    image.photometric = c.photometric;
    image.compression = c.compression;
    image.tileWidth = image.tileLength = c.tile;
    const int entries = 1 << c.bits;
    const Bytes indices = pattern(w, h, entries);
    image.values.assign(indices.begin(), indices.end());
    Bytes palette;
    // 53 is odd, so no two entries share a value in any channel and a wrong index always shows.
    // Entry 1 is 53, 150, 247.
    for (int i = 0; i < entries; ++i)
      for (int channel = 0; channel < 3; ++channel)
        palette.push_back(uint8_t((i * 53 + channel * 97) % 256));
    if (c.photometric == 3) {
      // The map in the file holds all reds, then all greens, then all blues, in 16 bits, unlike
      // the triples of the expected palette. With four entries, the green of entry 1 is at 1 * 4 +
      // 1 = 5.
      image.colourMap.resize(size_t(entries) * 3);
      for (int i = 0; i < entries; ++i)
        for (int channel = 0; channel < 3; ++channel)
          image.colourMap[size_t(channel) * entries + i] =
              uint16_t(palette[size_t(i) * 3 + channel] * 257);
    } else {
      palette.clear();
      for (int i = 0; i < entries; ++i) {
        // Spreads the levels over the full range: with 16 of them, level 1 is 17 and level 15 is
        // 255. White first turns this round, so one bit gives 255 and then 0.
        const int level = i * 255 / (entries - 1);
        palette.insert(palette.end(), 3, uint8_t(c.photometric == 0 ? 255 - level : level));
      }
    }
    ASSERT_EQ(read_tiff_bytes(encode_tiff(image)), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    // Indices and palette must come through unchanged and with the file's own number of colours,
    // which shows that these pictures do not pass through the quantizer.
    EXPECT_EQ(shown[0].pixels, indices);
    EXPECT_EQ(shown[0].count, entries);
    EXPECT_EQ(shown[0].palette, palette);
    // The library's own decode agrees on the colours.
    EXPECT_EQ(testsupport::expand(shown[0].pixels, shown[0].palette),
              testsupport::decode_tiff_rgb(encode_tiff(image)));
    // The checks above look at the first entry, which has to belong to the current case.
    shown.clear();
  }
}

TEST_F(TiffReader, SixteenBitGreyAndGreyWithAlpha) {
  const int w = 40, h = 30;
  TiffImage grey;
  grey.width = w;
  grey.height = h;
  grey.samples = 1;
  grey.bits = 16;
  grey.photometric = 1;
  // Copied before any sample is added, so both pictures start empty and are filled side by side
  // below.
  TiffImage grey_alpha = grey;
  grey_alpha.samples = 2;
  grey_alpha.bits = 8;
  grey_alpha.alpha = 2;
  Bytes levels, over_black;
  for (int i = 0; i < w * h; ++i) {
    // 7 and 3 have no factor in common with 256, so within 1200 pixels both level and alpha run
    // through all their values, 0 and 255 included.
    const int level = (i * 7) % 256, alpha = (i * 3) % 256;
    levels.push_back(uint8_t(level));
    // Rounded in the same way as the reader must: level 70 with alpha 30 gives (2100 + 127) / 255
    // = 8.
    over_black.push_back(uint8_t((level * alpha + 127) / 255));
    grey.values.push_back(uint16_t(level * 257));
    grey_alpha.values.push_back(uint16_t(level));
    grey_alpha.values.push_back(uint16_t(alpha));
  }
  ASSERT_EQ(read_tiff_bytes(encode_tiff(grey)), decode::ReadStatus::ok);
  ASSERT_EQ(read_tiff_bytes(encode_tiff(grey_alpha)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].pixels, levels);
  EXPECT_EQ(shown[1].pixels, over_black);
  for (const Shown& s : shown) {
    ASSERT_EQ(s.count, 256);
    // The palette is a plain ramp, which is why the pixels above can be compared with the levels
    // directly. Green is checked for all three channels.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(s.palette[size_t(i) * 3 + 1], i);
  }
}

TEST_F(TiffReader, AFileOfSeveralPagesShowsItsFirst) {
  const int w = 48, h = 32;
  TiffImage image = colour_picture(w, h);
  // The writer puts three pages in one file; just one picture may be shown, and it has to match
  // the smooth picture.
  image.pages = 3;
  image.compression = 5;
  const Bytes bytes = encode_tiff(image);
  settings::set_two_pass_quantize(true);
  ASSERT_EQ(read_tiff_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_GE(testsupport::psnr(testsupport::expand(shown[0].pixels, shown[0].palette),
                              testsupport::smooth_picture(w, h), w, h, 1.5),
            38.0);
}

TEST_F(TiffReader, CutDamagedAndUnreadFilesEndWithAStatus) {
  // Three small files that take different paths: LZW strips, deflated tiles with partly filled
  // edges, and JPEG. They are kept small because each is read about twice for every byte it has.
  TiffImage strips = colour_picture(24, 16);
  strips.compression = 5;
  TiffImage tiles = colour_picture(40, 20);
  tiles.compression = 8;
  tiles.tileWidth = tiles.tileLength = 16;
  TiffImage jpeg = colour_picture(24, 16);
  jpeg.compression = 7;
  jpeg.photometric = 6;
  // Taken before the first read, to be compared after all the cuts and damages, so a block lost on
  // any one path shows up.
  const size_t blocks_before = platform::heap_state.live_blocks;
  for (const TiffImage* image : {&strips, &tiles, &jpeg}) {
    const Bytes bytes = encode_tiff(*image);
    ASSERT_FALSE(bytes.empty());
    // Every length from an empty file to one byte short. A cut may still read as ok when the lost
    // bytes were not needed.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      shown.clear();
      const decode::ReadStatus status =
          read_tiff_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut)));
      ASSERT_TRUE(status == decode::ReadStatus::unexpected_eof ||
                  status == decode::ReadStatus::not_standard_type ||
                  status == decode::ReadStatus::error_reading || status == decode::ReadStatus::ok)
          << cut << " " << status;
      // Only a picture that ended early or is whole may reach the screen; the other two statuses
      // mean that nothing was shown.
      if (status != decode::ReadStatus::unexpected_eof && status != decode::ReadStatus::ok) {
        EXPECT_TRUE(shown.empty()) << cut;
      }
      // Ends each read, whatever its status was, before the next one begins and before the blocks
      // are counted.
      decode::finish_image(decode::ReadStatus::ok);
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
      Bytes bad = bytes;
      // The mask is not zero, so the byte is always changed: 42 becomes 0x8F, for example. Tags,
      // counts, offsets and pixel data are all hit in turn.
      bad[at] = uint8_t(bad[at] ^ 0xA5);
      const decode::ReadStatus status = read_tiff_bytes(bad);
      // The statuses are ordered, and these two bounds take in every result a damaged file may
      // have.
      ASSERT_GE(status, decode::ReadStatus::ok) << at;
      ASSERT_LE(status, decode::ReadStatus::unexpected_eof) << at;
      decode::finish_image(decode::ReadStatus::ok);
    }
  }
  // Every block the reads took is given back.
  EXPECT_EQ(platform::heap_state.live_blocks, blocks_before);
  // Well formed up to the version, which is 43 where a classic TIFF has 42. The second file stops
  // inside the four bytes that tell a TIFF.
  const Bytes not_tiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(read_tiff_bytes(not_tiff), decode::ReadStatus::not_standard_type);
  EXPECT_EQ(read_tiff_bytes(Bytes{'M', 'M', 0}), decode::ReadStatus::not_standard_type);
}

// A hand-made little-endian TIFF of one IFD: its entries as (tag, type, value).
Bytes hand_made(std::initializer_list<std::array<uint32_t, 3>> entries) {
  // The byte order, the number 42 and the offset of the directory, which follows at once at 8. The
  // count of entries takes two bytes, the high one always zero here.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  b.push_back(uint8_t(entries.size()));
  b.push_back(0);
  for (const auto& e : entries) {
    const uint32_t count = 1;
    // Tag and type take two bytes each, low byte first; tag 256 goes out as 0, 1.
    for (uint32_t v : {e[0] & 0xFF, e[0] >> 8, e[1] & 0xFF, e[1] >> 8}) b.push_back(uint8_t(v));
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(count >> (8 * i)));
    // The value sits in the entry itself. With the low byte first, a 16-bit value lands in the
    // first two bytes, where its type expects it, so both types share this loop.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(e[2] >> (8 * i)));
  }
  // No further directory, then 64 bytes that can pass for pixels. With seven entries the file is 8
  // + 2 + 84 + 4 + 64 = 162 bytes long.
  b.insert(b.end(), 4, 0);
  b.insert(b.end(), 64, 0x55);
  return b;
}

TEST_F(TiffReader, HostileSizesAndSamplesAreRefused) {
  // The types of the entries, 16 and 32 bits wide. The tiles below would take 32000 * 32000 * 6 =
  // 6144000000 bytes each, more than 32 bits can count, so the size must not be worked out in 32
  // bits.
  constexpr uint32_t kShort = 3, kLong = 4;
  // Larger than the image record holds.
  EXPECT_EQ(read_tiff_bytes(hand_made({{256, kLong, 40000},
                                       {257, kLong, 10},
                                       {258, kShort, 8},
                                       {262, kShort, 1},
                                       {273, kLong, 200},
                                       {278, kLong, 10},
                                       {279, kLong, 400000}})),
            decode::ReadStatus::insufficient_memory);
  // Tiles of 32000 by 32000 pixels of 16-bit RGB: more than any heap holds.
  EXPECT_EQ(read_tiff_bytes(hand_made({{256, kLong, 30000},
                                       {257, kLong, 30000},
                                       {258, kShort, 16},
                                       {277, kShort, 3},
                                       {262, kShort, 2},
                                       {322, kLong, 32000},
                                       {323, kLong, 32000},
                                       {324, kLong, 200},
                                       {325, kLong, 16}})),
            decode::ReadStatus::insufficient_memory);
  // Floating-point samples are not read.
  EXPECT_EQ(read_tiff_bytes(hand_made({{256, kLong, 4},
                                       {257, kLong, 4},
                                       {258, kShort, 32},
                                       {262, kShort, 1},
                                       {273, kLong, 200},
                                       {278, kLong, 4},
                                       {279, kLong, 64},
                                       {339, kShort, 3}})),
            decode::ReadStatus::not_standard_type);
  // None of the refused files may have put up a picture, not even a blank one.
  EXPECT_TRUE(shown.empty());
  // Rows that lie beyond the file's end: the picture is shown as far as it goes.
  EXPECT_EQ(read_tiff_bytes(hand_made({{256, kLong, 8},
                                       {257, kLong, 8},
                                       {258, kShort, 8},
                                       {262, kShort, 1},
                                       {273, kLong, 110},
                                       {278, kLong, 8},
                                       {279, kLong, 64}})),
            decode::ReadStatus::unexpected_eof);
  // The strip starts at 110 of 162 bytes, so 52 of its 64 are there: six rows of 8 and half of the
  // seventh.
  EXPECT_EQ(shown.size(), 1u);
}

// The header carries the orientation tag and the colour profile of the
// pictures it converts: true colour and colour maps; grey levels show as
// stored, so a grey picture's profile is not handed on.
TEST_F(TiffReader, AsAValueItsHeaderCarriesOrientationAndProfile) {
  // Not a real profile, just bytes to be recognised: the reader has to pass it on as it is,
  // without looking inside.
  const Bytes profile(200, 0xC3);
  struct Case {
    const char* what;
    int photometric, samples, orientation;
    bool trueColour, profileGiven;
  } cases[] = {
      {"RGB", 2, 3, 6, true, true},
      {"palette", 3, 1, 8, false, true},
      {"grey", 1, 1, 0, false, false},
  };
  const int w = 20, h = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiffImage image = colour_picture(w, h);
    // One sample a pixel, all of value 7, replaces the colours. The encoder would otherwise be
    // given three times the values it needs.
    if (c.samples == 1) {
      image.samples = 1;
      image.values.assign(size_t(w) * h, 7);
    }
    image.photometric = c.photometric;
    // 256 reds, greens and blues; the largest value, 767 * 85 = 65195, still fits in 16 bits.
    if (c.photometric == 3)
      for (int i = 0; i < 256 * 3; ++i) image.colourMap.push_back(uint16_t(i * 85));
    image.orientation = c.orientation;
    image.iccProfile = profile;
    const Bytes bytes = encode_tiff(image);
    ASSERT_FALSE(bytes.empty());
    auto reader = make_reader(image::ImageKind::tiff, false);
    ASSERT_TRUE(reader);
    decode::MemorySource source(bytes.data(), bytes.size());
    // The header is tied to this record and fills in its size and kind, so the record has to live
    // as long as the header.
    image::ImageInfo info;
    decode::ImageHeader header(info);
    // The header must be read before the rows, since it settles whether a row holds colours or
    // indices.
    ASSERT_EQ(reader->header(source, header, decode::reader_sink()), decode::ReadStatus::ok);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    EXPECT_EQ(info.kind, image::ImageKind::tiff);
    EXPECT_EQ(header.trueColour, c.trueColour);
    // A file with orientation 0 must come out as 1, the upright position, so users of the header
    // need not deal with 0.
    EXPECT_EQ(header.orientation, c.orientation == 0 ? 1 : c.orientation);
    if (c.profileGiven) {
      ASSERT_EQ(header.profileSize, profile.size());
      EXPECT_EQ(Bytes(header.profile, header.profile + header.profileSize), profile);
    } else {
      EXPECT_EQ(header.profile, nullptr);
    }
    // The sink copies this many bytes of each row, so it has to match what the reader gives: three
    // a pixel for true colour, otherwise one index.
    KeptRows rows(c.trueColour ? size_t(w) * 3 : size_t(w));
    ASSERT_EQ(reader->rows(source, header, rows), decode::ReadStatus::ok);
    ASSERT_EQ(rows.rows.size(), size_t(h));
    if (!c.trueColour) {
      EXPECT_EQ(rows.rows[0], Bytes(size_t(w), 7));
    }
  }
}

// A byte source whose bytes from `from` to `to` cannot be read, as a bad
// stretch of a disk: a read that reaches them comes short.
class HoleSource final : public decode::ByteSource {
 public:
  // Keeps a reference to the bytes, which must outlive the source. The hole includes `from` and
  // ends before `to`.
  HoleSource(const Bytes& bytes, size_t from, size_t to) : bytes_(bytes), from_(from), to_(to) {}
  size_t read(void* buffer, size_t size) override {
    size_t n = std::min(size, bytes_.size() - pos_);
    // A read that starts inside the hole gets nothing, and one that starts before it stops at its
    // edge. With a hole from 1164 to 1168, 576 bytes asked for at 1160 give 4, and the next read
    // gives 0. Beyond the hole, reads are whole again.
    if (pos_ >= from_ && pos_ < to_) n = 0;
    if (pos_ < from_) n = std::min(n, from_ - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int get_byte() override {
    uint8_t b = 0;
    return read(&b, 1) == 1 ? b : -1;
  }
  bool seek(int64_t offset) override {
    // The very end is a valid place, anything beyond is not. This keeps the position within the
    // bytes, so the subtraction in read cannot wrap round.
    if (offset < 0 || size_t(offset) > bytes_.size()) return false;
    pos_ = size_t(offset);
    return true;
  }
  // The full length, hole included, so the reader cannot learn of the bad stretch before it gets
  // there.
  int64_t size() override { return int64_t(bytes_.size()); }

 private:
  const Bytes& bytes_;
  size_t from_, to_, pos_ = 0;
};

// A strip that cannot be read ends the first of two passes with the rows
// before it, and the second, which meets it again, with its status; a
// palette picture has one pass, which says so at once.
TEST_F(TiffReader, AsAValueAStripThatCannotBeReadEndsTheSecondPass) {
  const int w = 24, h = 32;
  TiffImage colour = colour_picture(w, h);
  TiffImage palette = colour;
  palette.samples = 1;
  palette.photometric = 3;
  palette.values.assign(size_t(w) * h, 3);
  for (int i = 0; i < 256 * 3; ++i) palette.colourMap.push_back(uint16_t(i * 85));
  for (const TiffImage* image : {&colour, &palette}) {
    const bool true_colour = image == &colour;
    SCOPED_TRACE(true_colour ? "RGB" : "palette");
    const Bytes bytes = encode_tiff(*image);
    ASSERT_FALSE(bytes.empty());
    // Uncompressed strips of 8 rows from offset 8 on, the directory after them.
    const size_t row_bytes = true_colour ? size_t(w) * 3 : size_t(w);
    // The start of the third of four strips, past the 8 bytes of the file header and two strips of
    // 8 rows: 8 + 72 * 16 = 1160 for colour and 8 + 24 * 16 = 392 for the palette.
    const size_t strip = 8 + row_bytes * 8 * 2;
    HoleSource source(bytes, strip + 4, strip + 8);
    // Two passes are asked for in both cases, but only true colour has a use for the second.
    auto reader = make_reader(image::ImageKind::tiff, true);
    image::ImageInfo info;
    decode::ImageHeader header(info);
    ASSERT_EQ(reader->header(source, header, decode::reader_sink()), decode::ReadStatus::ok);
    ASSERT_EQ(header.trueColour, true_colour);
    KeptRows first(row_bytes);
    const decode::ReadStatus status = reader->rows(source, header, first);
    // The two whole strips before the hole; no row of the broken strip is handed on.
    EXPECT_EQ(first.rows.size(), 16u);
    if (!true_colour) {
      EXPECT_EQ(status, decode::ReadStatus::unexpected_eof);
      continue;
    }
    EXPECT_EQ(status, decode::ReadStatus::ok);
    // Takes the reader back to the start of the picture. It comes between the passes, and the
    // header is not read a second time.
    ASSERT_EQ(reader->again(source, header), decode::ReadStatus::ok);
    KeptRows second(row_bytes);
    EXPECT_EQ(reader->rows(source, header, second), decode::ReadStatus::unexpected_eof);
    // Both passes have to give the same rows at the same places, because the palette chosen from
    // the first is used to map the second.
    EXPECT_EQ(second.at, first.at);
    EXPECT_EQ(second.rows, first.rows);
  }
}

}  // namespace
