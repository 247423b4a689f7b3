#pragma once
// Writes GIF files for tests, samples and benchmarks: a GIF LZW encoder with
// switches for the cases a decoder must meet (clear codes anywhere, a table
// that fills up and stays full, zero-length sub-blocks, short sub-blocks),
// several images with local colour tables and interlacing, extension blocks,
// the 128-byte header in front, and a missing trailer. Hand-made code
// streams are packed with CodePacker.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

struct LzwOptions {
  bool clearFirst = true;           // the stream starts with a clear code
  bool clearWhenFull = true;        // a clear code when the table is full; else it stays full
  std::vector<size_t> clearBefore;  // pixel indices before which a clear code comes
  bool endCode = true;              // the end code closes the stream
};

// Packs codes of given widths, lowest bit first, as GIF does.
class CodePacker {
 public:
  void put(uint32_t code, int bits);
  Bytes finish();  // the bytes, the last one padded with zeros

 private:
  Bytes bytes_;
  uint32_t acc_ = 0;
  int count_ = 0;
};

// The packed code stream (no sub-blocks) for `pixels`, each below 2^min_code_size.
Bytes lzw_encode(const uint8_t* pixels, size_t count, int min_code_size,
                 const LzwOptions& options = {});

struct SubBlockOptions {
  int size = 255;                       // bytes per sub-block, 1 to 255
  std::vector<size_t> zeroLengthAfter;  // sub-block indices after which a length-0 sub-block comes
  bool terminator = true;               // the block terminator closes the data
};
// Cuts data into sub-blocks.
Bytes sub_blocks(const Bytes& data, const SubBlockOptions& options = {});

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  Bytes pixels;             // width * height indices, top row first (display order)
  bool interlaced = false;  // rows are written in the four-pass order
  Bytes localPalette;       // red, green, blue per entry; empty: no local table
  int minCodeSize = 0;      // 0: the smallest that holds the pixels and the table (at least 2)
  LzwOptions lzw;
  SubBlockOptions blocks;
  Bytes extensionsBefore;  // whole extension blocks written before the descriptor
  Bytes rawData;  // when not empty: written after the descriptor instead of min code size + data
};

struct GifFile {
  int screenWidth = 0, screenHeight = 0;
  Bytes globalPalette;  // empty: no global colour table
  int background = 0;
  bool version89a = true;
  std::vector<GifImage> images;
  Bytes extensionsAfter;  // extension blocks after the last image
  bool trailer = true;
  bool header128 = false;  // 128 bytes of zeros in front
};

// The colour table size field for `entries` (2 to 256): entries = 2^(field + 1).
int palette_size_field(size_t entries);
Bytes encode_gif(const GifFile& file);
// The rows of an image in the order an interlaced file stores them.
Bytes interlace_rows(const Bytes& pixels, int width, int height);

// Extension blocks, each complete from the introducer to the terminator.
Bytes comment_extension(const std::string& text);
// A graphic control extension: the delay in hundredths, the transparent
// index (-1: none) and the disposal method (0 to 7) of the next image.
Bytes graphic_control_extension(int delay_cs, int transparent = -1, int disposal = 0);
Bytes application_extension(const std::string& id11, const Bytes& data);
// The looping application extension: `loops` repetitions (0: for ever),
// under the identifier "NETSCAPE2.0" or "ANIMEXTS1.0".
Bytes looping_extension(int loops, const std::string& id11 = "NETSCAPE2.0");
Bytes plain_text_extension(const std::string& text);
Bytes unknown_extension(uint8_t label, const Bytes& data);

// A palette of `entries` colours: grey ramp, or a colour cube.
Bytes grey_palette(int entries);
Bytes colour_palette(int entries);

// A GIF of one image of `width` x `height` pixels, all of palette index
// `index`, with `palette` as its global colour table.
Bytes solid_gif(int width, int height, uint8_t index, const Bytes& palette);
// The same as the text of a file.
std::string solid_gif_text(int width, int height, uint8_t index, const Bytes& palette);

}  // namespace testsupport
