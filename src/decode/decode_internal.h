#pragma once
// Inside the decoding subsystem: what the readers share beyond the public header.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/formats/reader.h"

namespace decode {

// The image layer's record that the readers fill.
using image::ImageInfo;
using image::imageInfo;
using image::ImageKind;

// A format's reader: how the pipeline makes one for a file of its kind.
// Each is registered once, in formats/readers.cpp.
struct Reader {
  ImageKind kind;
  MakeReader make;
};
// The reader of a kind, or none.
const Reader* reader_of(ImageKind kind);

// The GIF reader as make_gif_reader makes it. Beyond any reader, it tells
// where its LZW decoder kept the string tables of the last image (or
// animation) it decoded: none before the first, or when none could be had.
class GifReader : public ImageReader {
 public:
  virtual LzwTablesPlace tables_place() const = 0;
};
std::unique_ptr<ImageReader> make_gif_reader(const ReadOptions& options);
// The rows of the GIF image `info` describes, from its LZW minimum code size
// on, each at its image row (interlaced rows out of order) into `rows`;
// `tables` takes where the decoder kept its string tables.
ReadStatus gif_image_rows(ByteSource& source, const ImageInfo& info, RowSink& rows,
                          LzwTablesPlace& tables);

// The image row each decoded row of a GIF image belongs to, in the stream's
// order: top to bottom, or the four interlace passes. A row at or past the
// height (surplus data) belongs to none.
class GifRowOrder {
 public:
  GifRowOrder(int32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {}
  bool done() const { return pass_ >= 4; }  // every row given
  int32_t row() const { return row_; }
  void advance() {
    // Row steps and first rows of the four interlace passes.
    static constexpr int32_t kPassStep[4] = {8, 8, 4, 2};
    static constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
    if (!interlaced_) {
      if (++row_ >= height_) pass_ = 4;
      return;
    }
    row_ += kPassStep[pass_];
    while (row_ >= height_ && ++pass_ < 4) row_ = kPassStart[pass_];
  }

 private:
  int32_t height_;
  bool interlaced_;
  int32_t row_ = 0;
  int pass_ = 0;
};

// Pictures turned upright, run by the pipeline from the orientation a
// reader's header gives (EXIF's values: 1 as stored, 2 to 4 mirrored or
// turned half round, 5 to 8 turned a quarter round and perhaps mirrored):
// set_orientation once imageInfo holds the stored size gives imageInfo the
// upright size, unless pictures are shown as stored; each row the reader
// gives as the file stores it goes through put_stored_row; decode_and_show
// runs begin_oriented_rows and end_oriented_rows around the rows, and
// finish_image forgets the orientation.
void set_orientation(int value);
ReadStatus begin_oriented_rows();
void put_stored_row(const uint8_t* pixels, int32_t row);
void end_oriented_rows();
void forget_orientation();
// Stored rows read so far as rows of the upright picture, for the bars.
int32_t upright_rows(int32_t stored_rows);
// The orientation of an EXIF block (the TIFF structure, or an APP1 block's
// body that begins "Exif"); 0 when it holds none or lies.
int exif_orientation(const uint8_t* data, size_t size);

// Colour profiles. A reader whose file embeds an ICC profile hands it to
// set_colour_profile before its rows (false: the profile is ignored); the
// quantizer then counts and maps the rows converted to sRGB, and a palette
// picture converts its palette once with palette_to_srgb. finish_image
// forgets the profile.
bool set_colour_profile(const uint8_t* data, size_t size);
const uint8_t* to_srgb(const uint8_t* rgb, int32_t width);
void palette_to_srgb(uint8_t* palette, int entries);
void forget_colour_profile();

// The image's rows decoded into a new store by `decode_rows`, and shown.
ReadStatus decode_and_show(int16_t showSeconds, const std::function<ReadStatus()>& decode_rows);

// Hands a decoded image to the sink with the palette it is shown in (its
// own, else the global one) and the working rows it is drawn through; also
// what a failed library decoded, or an empty screen.
void show_image(int16_t showSeconds, uint8_t* rows);

// The progress counters of a new bar over `rows`: rows_put 0, the bar's
// step 5 percent of them, and the screen drawn afresh at the first update,
// whatever a read that failed midway left behind.
void begin_progress(int32_t rows);
// The same before a decoder's first row, over the image's height.
void start_progress();
// After the last row: rows_put past the height, and the bar brought to its end.
void end_progress();

// For as long as it lives, what a library writes to the C library's
// standard error stream goes nowhere. The AV1 decoder under libheif (its
// logger, which libheif leaves at the default) and the JPEG XL decoder
// (which has no setting for it) print their complaints about a damaged file
// there, over the program's screen. It is held only around the libraries'
// calls, and descriptor 2 itself is left alone.
class QuietLibrary {
 public:
  QuietLibrary() : saved_(stderr) {
    // One stream for the run, never closed, so that a late writer on
    // another thread never meets a closed one.
    static std::FILE* const nothing = fopencookie(nullptr, "w", kNothing);
    if (nothing) stderr = nothing;
  }
  ~QuietLibrary() { stderr = saved_; }
  QuietLibrary(const QuietLibrary&) = delete;
  QuietLibrary& operator=(const QuietLibrary&) = delete;

 private:
  static constexpr cookie_io_functions_t kNothing = {
      nullptr, [](void*, const char*, size_t size) { return ssize_t(size); }, nullptr, nullptr};
  std::FILE* saved_;
};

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
