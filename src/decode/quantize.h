#pragma once
// The 256-colour quantizer of the true-colour images (the table's true-colour
// formats, 24-bit PCX and CMYK JPEG): one pass over a fixed colour cube, or
// two passes with a palette chosen from a histogram that a first read of the
// file fills row by row (variance-minimising splits, refined by a few
// k-means passes); both with Floyd-Steinberg dithering, in two passes damped
// so that flat areas stay flat. It holds a few rows of error terms and one
// fixed table, never the image.
//
// A plain record of pointers into the program's heap, so that it can live
// in a reader's library record that a non-local error exit jumps over;
// quantizer_end gives everything back. The pipeline runs its life cycle
// (src/decode/pipeline.cpp); it knows no screen and no image record.

#include <cstdint>

namespace decode {

// Where value 0 sits in Quantizer::clamp: an error term moves a component
// by at most 255 either way.
inline constexpr int kClampOffset = 256;

// The palette in order along its principal axis for the nearest-colour
// search.
struct PaletteSearch {
  int colours;         // entries in use
  float axis[3];       // the unit direction the entries are ordered along
  float c[256][3];     // each entry's red, green, blue, in that order
  float key[256];      // each one's place along the axis
  float sure[256];     // each one's sure radius, squared: half the distance to the
                       // nearest other entry, within which a colour needs no search
  uint8_t index[256];  // each one's palette index
};

struct Quantizer {
  int32_t width;        // pixels per row
  bool twoPass;         // the palette comes from the histogram
  uint32_t* histogram;  // 32 x 64 x 32 cells of red, green, blue (two passes), each
                        // a count and the mean colour (or, short of memory, a count);
                        // then reused as the nearest-colour cache of those cells
  bool cellMeans;       // the histogram's cells hold their mean colours
  int16_t* errors;      // 2 rows of (width + 2) x 3 error terms, in 1/16 steps
  int colours;          // palette entries chosen
  bool leftToRight;     // the direction of the next row (rows alternate)
  uint8_t clamp[768];   // a component with its error added, at kClampOffset, into 0..255
  struct {
    uint8_t offset;          // the level's share of the entry's index
    uint8_t value;           // the level's value
  } cube[3][256];            // the colour cube's nearest level of each component value
  uint8_t palette[256 * 3];  // red, green, blue per entry
  PaletteSearch search;      // the palette for the nearest search (two passes)
};

// Takes the memory for rows of `width` pixels; false when the heap cannot
// give it (everything taken is then given back).
bool quantizer_begin(Quantizer& q, int32_t width, bool two_pass);
// Counts one row of red, green, blue pixels into the histogram (two passes).
void quantizer_count(Quantizer& q, const uint8_t* rgb);
// Fixes the palette: the colour cube, or the one chosen from the histogram.
void quantizer_choose_palette(Quantizer& q);
// One row of red, green, blue pixels to palette indices, dithered.
void quantizer_map_row(Quantizer& q, const uint8_t* rgb, uint8_t* out);
// Gives back what quantizer_begin took.
void quantizer_end(Quantizer& q);

}  // namespace decode
