#pragma once
// The GIF variant of LZW: variable-length codes from 3 to 12 bits, packed
// lowest bit first into data sub-blocks, with clear and end codes. This unit
// knows nothing of the GIF container, the image store or the screen: it
// turns the sub-blocks of one image into complete rows of pixel bytes and
// hands them to a RowSink.

#include <cstdint>

#include "decode/byte_source.h"
#include "decode/read_status.h"

namespace decode::lzw {

inline constexpr int kMaxCodes = 4096;   // 12-bit codes
inline constexpr int kMaxString = 4096;  // the longest string 12-bit codes build

// Receives complete rows, in the order the stream gives them.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // `count` rows of the decoder's width, one after another at `rows`.
  virtual void put_rows(const uint8_t* rows, int32_t count) = 0;
};

// The string table and the compressed-byte window: fixed arrays, allocated
// once per image and never resized. About 49 KB: more than the plain tables
// below, for strings written 8 pixels at a time.
struct Tables {
  static constexpr int kWindow = 1024;  // compressed bytes held at once (a few sub-blocks)
  uint16_t lengthLess1[kMaxCodes];      // string length minus 1
  uint16_t prefix[kMaxCodes];           // the code of the string without its last block
  uint8_t block[kMaxCodes][8];          // its last (length - 1) % 8 + 1 pixels
  uint8_t window[kWindow + 16];         // sub-block bytes, read ahead only as codes need them
};

// The plain decoder's tables: 16 KB, each code's prefix code and last pixel,
// and a stack for unwinding one string.
struct CompactTables {
  uint16_t prefix[kMaxCodes];  // the code of the string without its last pixel
  uint8_t suffix[kMaxCodes];   // its last pixel
  uint8_t stack[kMaxString];   // a string's pixels, last first
};

// Bytes of output buffer that `decode` needs for `rows` rows of `width`.
// A buffer of several rows also holds, behind them, where each long string
// was last written (16 KB), so that such strings are copied from there.
int64_t output_bytes(int32_t width, int32_t rows);
// Rows per output buffer for an image of `width` (about 64 KB of rows).
int32_t rows_per_buffer(int32_t width);

// Decodes the image data that follows the min code size byte (2 to 8).
// `output` holds output_bytes(width, buffer_rows); complete rows go to
// `sink` whenever the buffer fills and at the end, an incomplete last row
// is dropped. A width of 0 decodes the stream and stores nothing.
// Answers 0 at the end code, 6 when the data ends first, 7 for a code past
// the table, 8 for a first code that refers to itself. Reads the sub-blocks
// up to the one that holds the last code used, and no further.
ReadStatus decode(ByteSource& source, int min_code_size, int32_t width, Tables& tables,
                  uint8_t* output, int32_t buffer_rows, RowSink& sink);

// The same decoding with the plain tables, one pixel at a time, for a
// machine that cannot spare the fast tables: `row` holds `width` bytes
// (at least 1), and every complete row goes to `sink` on its own. Answers
// and reads exactly as `decode`.
ReadStatus decode_compact(ByteSource& source, int min_code_size, int32_t width,
                          CompactTables& tables, uint8_t* row, RowSink& sink);

}  // namespace decode::lzw
