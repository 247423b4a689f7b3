#pragma once
// Inside the decoding subsystem: what the readers share beyond the public header.

#include <cstdint>

#include "decode/byte_source.h"
#include "decode/decode.h"

namespace decode {

// The JPEG decoder run by the pipeline for kind 8.
ReadStatus jpeg_decode_rows();
// The PNG and WebP decoders run by the pipeline for kinds 80h and 100h.
ReadStatus png_decode_rows();
ReadStatus webp_decode_rows();

// Hands a decoded image to the sink with the palette it is shown in (its
// own, else the global one). The JPEG reader's recovery shows what it has
// through it too.
void show_image(int16_t showSeconds);

// The progress counters of a new bar over `rows`: rows_put 0, the bar's
// step 5 percent of them, and the screen drawn afresh at the first update,
// whatever a read that failed midway left behind.
void begin_progress(int32_t rows);
// The same before a decoder's first row, over the image's height.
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
