#pragma once
// Inside the decoding subsystem: what the readers share beyond the public header.

#include <cstdint>
#include <string_view>

#include "decode/byte_source.h"
#include "decode/decode.h"

namespace decode {

// The image layer's record that the readers fill.
using image::ImageInfo;
using image::imageInfo;
using image::ImageKind;

// A format's reader: the entries the pipeline and view_file call for a
// file of its kind. Each is registered once, in formats/readers.cpp.
struct Reader {
  ImageKind kind;
  // The whole read of a file: open, read, show, finish.
  ReadStatus (*read_file)(std::string_view name, int16_t showSeconds);
  // The read of its bytes once the file is open (read_image_source).
  ReadStatus (*read_source)(ByteSource& source, int16_t showSeconds);
  // The rows into the store, run by decode_and_show once the store is made.
  ReadStatus (*decode_rows)(ByteSource& source);
};
// The reader of a kind, or none.
const Reader* reader_of(ImageKind kind);

// The JPEG and PNG decoders run by the pipeline.
ReadStatus jpeg_decode_rows();
ReadStatus png_decode_rows();

// Hands a decoded image to the sink with the palette it is shown in (its
// own, else the global one). The JPEG reader's recovery shows what it has
// through it too.
void show_image(int16_t showSeconds);

// The progress counters before a decoder's first row: rows_put 0 and the
// bar's step, 5 percent of the rows.
void start_progress();
// After the last row: rows_put past the height, and the bar brought to its end.
void end_progress();

// Little-endian numbers in a header.
inline uint16_t get16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace decode

namespace decode {

// The BMP row converters: `width` pixels of one byte each from a raw row.
void bmp_row_1bit(const uint8_t* raw, uint8_t* out, int32_t width);
void bmp_row_4bit(const uint8_t* raw, uint8_t* out, int32_t width);
void bmp_row_24bit(const uint8_t* raw, uint8_t* out, int32_t width);

}  // namespace decode
