// The TIFF reader, through libtiff: the first page of a file, in strips or
// tiles, uncompressed or LZW, deflate, PackBits or JPEG. Palette pictures
// keep their own palette and grey ones (1 to 16 bits) a grey ramp; grey with
// alpha is grey over black; RGB (with or without alpha, over black), CMYK
// and JPEG's YCbCr go through the quantizer. 16-bit samples are reduced to 8.
//
// Rows are read one at a time (strips) or one band of tiles at a time into
// buffers of the program's heap, so a picture never lies whole in memory.
// The library's own allocations are held to the heap's free size, and its
// errors and warnings are kept from the terminal: a read that fails ends
// with its read status.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "platform/platform.h"

namespace decode {

namespace {

constexpr uint32_t kMaxDimension = 32767;  // what ImageInfo can hold

// What a pixel is once its samples are 8-bit.
enum class TiffPixels : uint8_t {
  index,      // one sample: a palette index or a grey level
  greyAlpha,  // grey, alpha
  rgb,        // red, green, blue (alpha, when there is one, already over black)
  rgba,       // red, green, blue, unassociated alpha
  cmyk,       // cyan, magenta, yellow, black
};

// One TIFF file being read: the library's record, the layout of the first
// page and the buffers its rows pass through, given back when the read ends.
struct TiffRead {
  TiffRead() = default;
  TiffRead(const TiffRead&) = delete;
  TiffRead& operator=(const TiffRead&) = delete;
  ~TiffRead();

  ByteSource* source = nullptr;  // not owned
  int64_t position = 0;          // where the next read of the source starts
  int64_t size = 0;              // the source's size, or the largest offset when unknown
  bool ended = false;            // a read of the source came short
  TIFFOpenOptions* options = nullptr;
  TIFF* tiff = nullptr;
  uint32_t width = 0, height = 0;
  uint16_t samples = 1;  // samples a pixel, extra samples included
  uint16_t bits = 1;     // bits a sample
  uint16_t photometric = 0;
  bool separate = false;    // one plane a sample
  bool minIsWhite = false;  // grey levels run from white
  TiffPixels pixels = TiffPixels::index;
  bool tiled = false;
  bool stripBands = false;  // strips of separate planes, read a strip of each at a time
  uint32_t tileWidth = 0, tileLength = 0;  // a band's rows: a tile's, or a strip's
  size_t rowBytes = 0;        // one packed row of one plane (all samples when contiguous)
  uint16_t planes = 1;        // planes read: `samples` when separate, else 1
  uint8_t* band = nullptr;    // one row of every plane, or a band of rows of every plane
  uint8_t* tile = nullptr;    // tiles: one decoded tile
  int64_t bandTop = -1;       // bands: the first row the band holds
  size_t bandRowBytes = 0;    // bands: one row of one plane in the band
  uint8_t* values = nullptr;  // one row as 8-bit samples, interleaved
  uint8_t* rgb = nullptr;     // one row as red, green, blue (true colour)
  uint8_t* out = nullptr;     // one row of palette indices (palette and grey pictures)
};

// The library's input and output on the byte source.
tmsize_t on_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto* t = static_cast<TiffRead*>(handle);
  if (size <= 0) return 0;
  const size_t got = t->source->read(buffer, size_t(size));
  t->position += int64_t(got);
  if (got < size_t(size)) t->ended = true;
  return tmsize_t(got);
}
tmsize_t on_write(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t on_seek(thandle_t handle, toff_t offset, int whence) {
  auto* t = static_cast<TiffRead*>(handle);
  int64_t target = 0;
  const auto delta = static_cast<int64_t>(offset);
  switch (whence) {
    case SEEK_SET:
      target = delta;
      break;
    case SEEK_CUR:
      target = t->position + delta;
      break;
    case SEEK_END:
      target = t->size + delta;
      break;
    default:
      return toff_t(-1);
  }
  if (target < 0 || !t->source->seek(target)) return toff_t(-1);
  t->position = target;
  return toff_t(target);
}
int on_close(thandle_t) {
  return 0;
}
toff_t on_size(thandle_t handle) {
  return toff_t(static_cast<TiffRead*>(handle)->size);
}
int on_map(thandle_t, void**, toff_t*) {
  return 0;
}
void on_unmap(thandle_t, void*, toff_t) {}

// The library's messages are handled (and so not printed); the read status
// says what went wrong.
int on_message(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The status of a library call that failed.
ReadStatus failure(const TiffRead& t) {
  return t.ended ? ReadStatus::unexpected_eof : ReadStatus::error_reading;
}

TiffRead::~TiffRead() {
  if (tiff) TIFFClose(tiff);
  if (options) TIFFOpenOptionsFree(options);
  platform::heap_free(band);
  platform::heap_free(tile);
  platform::heap_free(values);
  platform::heap_free(rgb);
  platform::heap_free(out);
}

// What the first page's pixels are, from its tags; not_standard_type for
// a kind this reader does not show.
ReadStatus choose_pixels(TiffRead& t) {
  TIFF* tiff = t.tiff;
  uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, compression = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &t.photometric))
    return ReadStatus::not_standard_type;
  if (format != SAMPLEFORMAT_UINT || t.samples == 0 || t.samples > 8)
    return ReadStatus::not_standard_type;
  if (t.bits != 1 && t.bits != 2 && t.bits != 4 && t.bits != 8 && t.bits != 16)
    return ReadStatus::not_standard_type;
  t.separate = planar == PLANARCONFIG_SEPARATE && t.samples > 1;
  // The first extra sample as the picture's alpha: premultiplied
  // (associated) alpha is over black already.
  uint16_t extras = 0;
  uint16_t* extra_kinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra_kinds);
  const uint16_t alpha = extras > 0 && extra_kinds ? extra_kinds[0] : EXTRASAMPLE_UNSPECIFIED;
  switch (t.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      t.minIsWhite = t.photometric == PHOTOMETRIC_MINISWHITE;
      t.pixels = t.samples >= 2 && alpha != EXTRASAMPLE_UNSPECIFIED ? TiffPixels::greyAlpha
                                                                    : TiffPixels::index;
      return ReadStatus::ok;
    case PHOTOMETRIC_PALETTE:
      if (t.bits > 8) return ReadStatus::not_standard_type;
      t.pixels = TiffPixels::index;
      return ReadStatus::ok;
    case PHOTOMETRIC_YCBCR:
      // JPEG's YCbCr the library turns into RGB; other YCbCr is not read.
      if (compression != COMPRESSION_JPEG || t.samples != 3 || t.separate)
        return ReadStatus::not_standard_type;
      if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        return ReadStatus::not_standard_type;
      t.pixels = TiffPixels::rgb;
      return ReadStatus::ok;
    case PHOTOMETRIC_RGB:
      if (t.samples < 3) return ReadStatus::not_standard_type;
      t.pixels =
          t.samples >= 4 && alpha == EXTRASAMPLE_UNASSALPHA ? TiffPixels::rgba : TiffPixels::rgb;
      return ReadStatus::ok;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
      if (inks != INKSET_CMYK || t.samples < 4) return ReadStatus::not_standard_type;
      t.pixels = TiffPixels::cmyk;
      return ReadStatus::ok;
    }
    default:
      return ReadStatus::not_standard_type;
  }
}

// The buffers of one row (strips) or one band of tiles, from the heap.
ReadStatus make_buffers(TiffRead& t) {
  TIFF* tiff = t.tiff;
  t.planes = t.separate ? t.samples : 1;
  const size_t plane_samples = t.separate ? 1 : t.samples;
  t.rowBytes = (size_t(t.width) * plane_samples * t.bits + 7) / 8;
  t.tiled = TIFFIsTiled(tiff) != 0;
  if (t.tiled) {
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &t.tileWidth) ||
        !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &t.tileLength) || t.tileWidth == 0 ||
        t.tileLength == 0 || t.tileWidth > kMaxDimension + 16 || t.tileLength > kMaxDimension + 16)
      return ReadStatus::not_standard_type;
    const tmsize_t tile_bytes = TIFFTileSize(tiff);
    const size_t tile_row = (size_t(t.tileWidth) * plane_samples * t.bits + 7) / 8;
    if (tile_bytes <= 0 || size_t(tile_bytes) < tile_row * t.tileLength)
      return ReadStatus::not_standard_type;
    const size_t across = (size_t(t.width) + t.tileWidth - 1) / t.tileWidth;
    t.bandRowBytes = across * tile_row;
    const uint64_t band = uint64_t(t.bandRowBytes) * t.tileLength * t.planes;
    if (band > platform::heap_free_bytes()) return ReadStatus::insufficient_memory;
    t.tile = static_cast<uint8_t*>(platform::heap_alloc(size_t(tile_bytes)));
    t.band = static_cast<uint8_t*>(platform::heap_alloc(size_t(band)));
  } else {
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline <= 0 || size_t(scanline) < t.rowBytes) return ReadStatus::not_standard_type;
    t.rowBytes = size_t(scanline);
    if (t.separate) {
      // Compressed planes cannot be read a row of each in turn: a strip of
      // each is.
      uint32_t rows = 0;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
      t.stripBands = true;
      t.tileWidth = t.width;
      t.tileLength = rows == 0 || rows > t.height ? t.height : rows;
      t.bandRowBytes = t.rowBytes;
      const uint64_t band = uint64_t(t.rowBytes) * t.tileLength * t.planes;
      if (band > platform::heap_free_bytes()) return ReadStatus::insufficient_memory;
      t.band = static_cast<uint8_t*>(platform::heap_alloc(size_t(band)));
    } else {
      t.band = static_cast<uint8_t*>(platform::heap_alloc(t.rowBytes));
    }
  }
  t.bandTop = -1;
  t.values = static_cast<uint8_t*>(platform::heap_alloc(size_t(t.width) * t.samples));
  const bool colour = t.pixels != TiffPixels::index && t.pixels != TiffPixels::greyAlpha;
  if (colour)
    t.rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(t.width) * 3));
  else
    t.out = static_cast<uint8_t*>(platform::heap_alloc(size_t(t.width)));
  if (!t.band || (t.tiled && !t.tile) || !t.values || (colour ? !t.rgb : !t.out))
    return ReadStatus::insufficient_memory;
  return ReadStatus::ok;
}

// Opens the file for one read: the first page's header, its pixels and the
// buffers for its rows.
ReadStatus tiff_open(TiffRead& t, ByteSource& source) {
  t.source = &source;
  t.position = 0;
  t.ended = false;
  t.size = source.size();
  if (t.size < 0) t.size = std::numeric_limits<int32_t>::max();
  t.options = TIFFOpenOptionsAlloc();
  if (!t.options) return ReadStatus::insufficient_memory;
  TIFFOpenOptionsSetMaxSingleMemAlloc(t.options, tmsize_t(platform::heap_free_bytes()));
  TIFFOpenOptionsSetErrorHandlerExtR(t.options, on_message, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(t.options, on_message, nullptr);
  // "m": the source is read, never mapped.
  t.tiff = TIFFClientOpenExt("", "rm", &t, on_read, on_write, on_seek, on_close, on_size, on_map,
                             on_unmap, t.options);
  if (!t.tiff)
    return t.ended && t.position > 8 ? ReadStatus::unexpected_eof : ReadStatus::not_standard_type;
  if (!TIFFGetField(t.tiff, TIFFTAG_IMAGEWIDTH, &t.width) ||
      !TIFFGetField(t.tiff, TIFFTAG_IMAGELENGTH, &t.height) || t.width == 0 || t.height == 0)
    return ReadStatus::not_standard_type;
  if (t.width > kMaxDimension || t.height > kMaxDimension) return ReadStatus::insufficient_memory;
  const ReadStatus status = choose_pixels(t);
  return status == ReadStatus::ok ? make_buffers(t) : status;
}

// Reads the band of strips (one of each plane) that holds row `y`.
ReadStatus read_strip_band(TiffRead& t, uint32_t y) {
  const uint32_t top = y - y % t.tileLength;
  const uint32_t strips = (t.height + t.tileLength - 1) / t.tileLength;
  const size_t bytes = size_t(t.bandRowBytes) * std::min(t.tileLength, t.height - top);
  for (uint16_t plane = 0; plane < t.planes; ++plane) {
    uint8_t* band = t.band + size_t(plane) * t.bandRowBytes * t.tileLength;
    const uint32_t strip = plane * strips + y / t.tileLength;
    if (TIFFReadEncodedStrip(t.tiff, strip, band, tmsize_t(bytes)) < 0) return failure(t);
  }
  t.bandTop = top;
  return ReadStatus::ok;
}

// Reads the band of tiles that holds row `y`.
ReadStatus read_band(TiffRead& t, uint32_t y) {
  if (t.stripBands) return read_strip_band(t, y);
  const uint32_t top = y - y % t.tileLength;
  const size_t tile_row = t.bandRowBytes / ((t.width + t.tileWidth - 1) / t.tileWidth);
  const uint32_t rows = std::min(t.tileLength, t.height - top);
  for (uint16_t plane = 0; plane < t.planes; ++plane) {
    uint8_t* band = t.band + size_t(plane) * t.bandRowBytes * t.tileLength;
    for (uint32_t x = 0, column = 0; x < t.width; x += t.tileWidth, ++column) {
      if (TIFFReadTile(t.tiff, t.tile, x, top, 0, plane) < 0) return failure(t);
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(band + size_t(r) * t.bandRowBytes + column * tile_row,
                    t.tile + size_t(r) * tile_row, tile_row);
    }
  }
  t.bandTop = top;
  return ReadStatus::ok;
}

// Sample `i` of a packed row of `bits`-bit samples: 8 bits at most as it
// stands, 16 bits (native order after the library's swap) reduced to 8.
inline unsigned sample_at(const uint8_t* row, size_t i, unsigned bits) {
  switch (bits) {
    case 8:
      return row[i];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + i * 2, 2);
      return (unsigned(v) * 255 + 32767) / 65535;
    }
    default: {
      const size_t bit = i * bits;
      return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
  }
}

// Row `y` (in order, from 0, as often as a pass asks) as 8-bit samples,
// interleaved; index and grey samples of fewer bits keep their values.
ReadStatus read_values(TiffRead& t, uint32_t y) {
  const uint8_t* rows[8] = {};
  if (t.tiled || t.stripBands) {
    if (t.bandTop < 0 || y < uint32_t(t.bandTop) || y >= uint32_t(t.bandTop) + t.tileLength) {
      const ReadStatus status = read_band(t, y);
      if (status != ReadStatus::ok) return status;
    }
    for (uint16_t plane = 0; plane < t.planes; ++plane)
      rows[plane] =
          t.band + (size_t(plane) * t.tileLength + (y - uint32_t(t.bandTop))) * t.bandRowBytes;
  } else {
    for (uint16_t plane = 0; plane < t.planes; ++plane) {
      uint8_t* row = t.band + size_t(plane) * t.rowBytes;
      if (TIFFReadScanline(t.tiff, row, y, plane) < 0) return failure(t);
      rows[plane] = row;
    }
  }
  const bool scaled = t.pixels != TiffPixels::index && t.bits < 8;
  const unsigned top = (1u << t.bits) - 1;
  uint8_t* v = t.values;
  for (uint32_t x = 0; x < t.width; ++x)
    for (uint16_t s = 0; s < t.samples; ++s) {
      unsigned value = t.separate ? sample_at(rows[s], x, t.bits)
                                  : sample_at(rows[0], size_t(x) * t.samples + s, t.bits);
      if (scaled) value = value * 255 / top;
      *v++ = uint8_t(value);
    }
  return ReadStatus::ok;
}

inline uint8_t over_black(unsigned value, unsigned alpha) {
  return uint8_t((value * alpha + 127) / 255);
}

// The 8-bit samples of a row as red, green, blue, or as palette indices.
void convert_row(TiffRead& t) {
  const uint8_t* v = t.values;
  const size_t n = t.samples;
  switch (t.pixels) {
    case TiffPixels::index:
      for (uint32_t x = 0; x < t.width; ++x) t.out[x] = v[x * n];
      break;
    case TiffPixels::greyAlpha:
      for (uint32_t x = 0; x < t.width; ++x) {
        const unsigned grey = t.minIsWhite ? 255u - v[x * n] : v[x * n];
        t.out[x] = over_black(grey, v[x * n + 1]);
      }
      break;
    case TiffPixels::rgb:
      for (uint32_t x = 0; x < t.width; ++x) std::memcpy(t.rgb + x * 3, v + x * n, 3);
      break;
    case TiffPixels::rgba:
      for (uint32_t x = 0; x < t.width; ++x)
        for (int c = 0; c < 3; ++c) t.rgb[x * 3 + c] = over_black(v[x * n + c], v[x * n + 3]);
      break;
    case TiffPixels::cmyk:
      for (uint32_t x = 0; x < t.width; ++x) {
        const unsigned white = 255u - v[x * n + 3];
        for (int c = 0; c < 3; ++c) t.rgb[x * 3 + c] = uint8_t((255u - v[x * n + c]) * white / 255);
      }
      break;
  }
}

bool true_colour(const TiffRead& t) {
  return t.pixels != TiffPixels::index && t.pixels != TiffPixels::greyAlpha;
}

// The palette of a picture of one byte a pixel: the file's colour map (16
// bits an entry, or 8 in files that write it so), or the grey ramp of its
// bit depth, white first when the levels run from white.
ReadStatus index_palette(const TiffRead& t, ImageInfo& info) {
  info.palette.fill(0);
  if (t.pixels == TiffPixels::greyAlpha) {
    info.colors = 256;
    for (int i = 0; i < 256; ++i) std::memset(&info.palette[size_t(i) * 3], i, 3);
    return ReadStatus::ok;
  }
  const int depth = t.bits > 8 ? 8 : t.bits;
  const int entries = 1 << depth;
  info.colors = int16_t(entries);
  if (t.photometric != PHOTOMETRIC_PALETTE) {
    for (int i = 0; i < entries; ++i) {
      const int level = i * 255 / (entries - 1);
      std::memset(&info.palette[size_t(i) * 3], t.minIsWhite ? 255 - level : level, 3);
    }
    return ReadStatus::ok;
  }
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(t.tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
    return ReadStatus::not_standard_type;
  bool eight_bit = true;
  for (int i = 0; i < entries; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
  const int shift = eight_bit ? 0 : 8;
  for (int i = 0; i < entries; ++i) {
    info.palette[size_t(i) * 3] = uint8_t(red[i] >> shift);
    info.palette[size_t(i) * 3 + 1] = uint8_t(green[i] >> shift);
    info.palette[size_t(i) * 3 + 2] = uint8_t(blue[i] >> shift);
  }
  return ReadStatus::ok;
}

// The reader of one file: the first page's header, then its rows, read
// again from the top for the second of two passes. The file's record is a
// block of the machine's heap, counted with the read's other memory.
class TiffReader final : public ImageReader {
 public:
  explicit TiffReader(const ReadOptions& options) : twoPass_(options.twoPass) {}
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;
  ~TiffReader() override;
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource& source, ImageHeader& header) override;

 private:
  TiffRead* t_ = nullptr;  // made by the header
  bool twoPass_;
  bool counting_ = false;  // the next rows are the first of two passes
};

TiffReader::~TiffReader() {
  if (!t_) return;
  t_->~TiffRead();
  platform::heap_free(t_);
}

ReadStatus TiffReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  if (t_) return ReadStatus::not_standard_type;  // only the first page is read
  void* block = platform::heap_alloc(sizeof(TiffRead));
  if (!block) return ReadStatus::insufficient_memory;
  t_ = new (block) TiffRead;
  TiffRead& t = *t_;
  ImageInfo& info = header.info;
  ReadStatus status = tiff_open(t, source);
  if (status == ReadStatus::ok && !true_colour(t)) status = index_palette(t, info);
  if (status != ReadStatus::ok) return status;
  header.picture(ImageKind::tiff, t.width, t.height,
                 true_colour(t) || t.bits > 8 || t.pixels == TiffPixels::greyAlpha ? 8 : t.bits);
  header.trueColour = true_colour(t);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t.tiff, TIFFTAG_ORIENTATION, &orientation);
  header.orientation = orientation;
  // The profile converts colours and a colour map; grey levels show as
  // stored. The library holds it until the file is closed.
  uint32_t profile_size = 0;
  const uint8_t* profile = nullptr;
  if ((header.trueColour || t.photometric == PHOTOMETRIC_PALETTE) &&
      TIFFGetField(t.tiff, TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile) {
    header.profile = profile;
    header.profileSize = profile_size;
  }
  counting_ = twoPass_ && header.trueColour;
  return ReadStatus::ok;
}

ReadStatus TiffReader::rows(ByteSource&, ImageHeader&, RowSink& rows) {
  if (!t_ || !t_->tiff) return ReadStatus::not_standard_type;
  TiffRead& t = *t_;
  const bool colour = true_colour(t);
  rows.begin();
  for (uint32_t y = 0; y < t.height; ++y) {
    const ReadStatus status = read_values(t, y);
    // A row that cannot be read ends the first of two passes with what it
    // counted; the second meets the row again and says what is wrong.
    if (status != ReadStatus::ok) return counting_ ? ReadStatus::ok : status;
    convert_row(t);
    rows.put(colour ? t.rgb : t.out, int32_t(y));
  }
  rows.end();
  return ReadStatus::ok;
}

// The rows are read again from the top.
ReadStatus TiffReader::again(ByteSource&, ImageHeader&) {
  if (!t_) return ReadStatus::not_standard_type;
  t_->bandTop = -1;
  counting_ = false;
  return ReadStatus::ok;
}

}  // namespace

std::unique_ptr<ImageReader> make_tiff_reader(const ReadOptions& options) {
  return std::make_unique<TiffReader>(options);
}

}  // namespace decode
