// TIFF files in memory, through libtiff's client input and output.
#include "support/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

// A growable file in memory for the library's client procedures.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

// Clamps to what is left: with 10 bytes and position 8, a request for 4 copies 2. At or past the
// end it returns 0.
tmsize_t mem_read(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const size_t n = std::min(size_t(size), f->bytes.size() - std::min(f->position, f->bytes.size()));
  if (n) std::memcpy(buffer, f->bytes.data() + f->position, n);
  f->position += n;
  return tmsize_t(n);
}
tmsize_t mem_write(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // Grows only when the write passes the end, zero-filling any gap a seek left; libtiff also seeks
  // back to patch offsets already written, and that must overwrite in place.
  if (f->position + size_t(size) > f->bytes.size()) f->bytes.resize(f->position + size_t(size));
  std::memcpy(f->bytes.data() + f->position, buffer, size_t(size));
  f->position += size_t(size);
  return size;
}
toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  // toff_t is unsigned; the signed cast turns a wrapped backward offset into a negative step
  // again.
  const auto delta = static_cast<int64_t>(offset);
  int64_t target = whence == SEEK_SET   ? delta
                   : whence == SEEK_CUR ? int64_t(f->position) + delta
                                        : int64_t(f->bytes.size()) + delta;
  if (target < 0) return toff_t(-1);
  f->position = size_t(target);
  return toff_t(target);
}
int mem_close(thandle_t) {
  return 0;
}
toff_t mem_size(thandle_t h) {
  return toff_t(static_cast<MemoryFile*>(h)->bytes.size());
}
// Returning 0 says the file cannot be mapped, so the library reads through mem_read.
int mem_map(thandle_t, void**, toff_t*) {
  return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// A nonzero return tells libtiff the message is dealt with, so its global handlers stay silent
// too.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The handle keeps a pointer to file, which therefore has to outlive it. The options are needed
// only during the open call and can be freed at once. A failed open gives null.
TIFF* open_memory(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF* tiff = TIFFClientOpenExt("memory", mode, &file, mem_read, mem_write, mem_seek, mem_close,
                                 mem_size, mem_map, mem_unmap, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// One plane's (or all samples') packed row `y` of the picture.
std::vector<uint8_t> packed_row(const TiffImage& image, int y, int plane, bool invert) {
  const int per_pixel = image.separate ? 1 : image.samples;
  const size_t bytes = (size_t(image.width) * per_pixel * image.bits + 7) / 8;
  std::vector<uint8_t> row(bytes);
  const unsigned top = image.bits == 16 ? 65535u : (1u << image.bits) - 1;
  for (int x = 0; x < image.width; ++x)
    for (int s = 0; s < per_pixel; ++s) {
      const int sample = image.separate ? plane : s;
      // values is interleaved even when the file is not: a separate plane takes one value a pixel,
      // at the offset of its own number.
      unsigned v = image.values[(size_t(y) * image.width + x) * image.samples + sample];
      if (invert) v = top - v;
      const size_t i = size_t(x) * per_pixel + s;
      if (image.bits == 16) {
        const uint16_t w = uint16_t(v);
        // Stays in host byte order: libtiff swaps the buffer itself when the file's order differs.
        std::memcpy(&row[i * 2], &w, 2);
      } else if (image.bits == 8) {
        row[i] = uint8_t(v);
      } else {
        const size_t bit = i * image.bits;
        // Samples fill a byte from its high bit down. With 4 bits, i = 1 gives bit 4 and a shift
        // of 0, the low half of byte 0. The OR relies on the zeroed row and on values within the
        // sample's range, since a larger one would spill into its neighbour.
        row[bit / 8] |= uint8_t(v << (8 - image.bits - bit % 8));
      }
    }
  return row;
}

bool write_page(TIFF* tiff, const TiffImage& image, bool invert) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.samples));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(image.bits));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(image.compression));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(image.photometric));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               uint16_t(image.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  if (image.alpha) {
    const uint16_t kind =
        uint16_t(image.alpha == 1 ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
  }
  if (image.orientation) TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(image.orientation));
  if (!image.iccProfile.empty())
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(image.iccProfile.size()),
                 image.iccProfile.data());
  if (image.photometric == PHOTOMETRIC_PALETTE) {
    const size_t n = size_t(1) << image.bits;
    std::vector<uint16_t> map = image.colourMap;
    // Pads a short map with zeros and cuts a long one, so that each of the three pointers below
    // has n entries: at 4 bits, 48 values with green from 16 and blue from 32.
    map.resize(n * 3);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  if (image.compression == COMPRESSION_JPEG) {
    // This tag belongs to the JPEG codec and is known only once TIFFTAG_COMPRESSION has been set.
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, image.quality);
    if (image.photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const int planes = image.separate ? image.samples : 1;
  if (image.tileWidth > 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(image.tileWidth));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(image.tileLength));
    const int per_pixel = image.separate ? 1 : image.samples;
    const size_t tile_row = (size_t(image.tileWidth) * per_pixel * image.bits + 7) / 8;
    std::vector<uint8_t> tile(tile_row * image.tileLength);
    for (int plane = 0; plane < planes; ++plane)
      for (int ty = 0; ty < image.height; ty += image.tileLength)
        for (int tx = 0; tx < image.width; tx += image.tileWidth) {
          // Clears what the previous tile left, so that the parts beyond the picture's right and
          // bottom edges are zero.
          std::fill(tile.begin(), tile.end(), 0);
          for (int r = 0; r < image.tileLength && ty + r < image.height; ++r) {
            const std::vector<uint8_t> row = packed_row(image, ty + r, plane, invert);
            // Tile widths are multiples of 16, so start falls on a whole byte even at 1 bit. For
            // 20 RGB pixels of 8 bits and tiles 16 wide, the second tile starts at byte 48 and
            // copies min(48, 60 - 48) = 12 bytes.
            const size_t start = size_t(tx) * per_pixel * image.bits / 8;
            const size_t n = std::min(tile_row, row.size() - start);
            std::memcpy(&tile[size_t(r) * tile_row], &row[start], n);
          }
          if (TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane)) < 0)
            return false;
        }
  } else {
    // JPEG's strips hold whole blocks of its subsampled colour.
    const int rows = image.compression == COMPRESSION_JPEG ? (image.rowsPerStrip + 15) / 16 * 16
                                                           : image.rowsPerStrip;
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(rows));
    for (int plane = 0; plane < planes; ++plane)
      for (int y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row = packed_row(image, y, plane, invert);
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) < 0) return false;
      }
  }
  // Ends this page's directory, so the next write_page call starts a new one in the same file.
  return TIFFWriteDirectory(tiff) != 0;
}

}  // namespace

std::vector<uint8_t> encode_tiff(const TiffImage& image) {
  MemoryFile file;
  TIFF* tiff = open_memory(file, image.bigEndian ? "wb" : "wl");
  if (!tiff) return {};
  bool ok = true;
  for (int page = 0; page < image.pages && ok; ++page) ok = write_page(tiff, image, page > 0);
  // Closing flushes what the library still holds, so file.bytes is read only after this.
  TIFFClose(tiff);
  return ok ? file.bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> exif_with_orientation(int orientation, bool big_endian) {
  // Header, a directory of one entry (orientation, SHORT, 1) and no next one.
  std::vector<uint8_t> b;
  // 8 bytes of header, 2 of entry count, 12 for the entry and 4 for the next directory's offset.
  b.reserve(26);
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      b.push_back(uint8_t(v >> (8 * (big_endian ? bytes - 1 - i : i))));
  };
  const uint8_t order = big_endian ? 'M' : 'I';
  b.push_back(order);
  b.push_back(order);
  put(42, 2);
  put(8, 4);
  put(1, 2);
  put(0x0112, 2);
  put(3, 2);
  put(1, 4);
  put(uint32_t(orientation), 2);
  // A SHORT fills only the first half of the 4-byte value field; this pads the rest.
  put(0, 2);
  put(0, 4);
  return b;
}

// When the file does not open, *width and *height stay untouched; when only the pixels fail, they
// are still set and the result is empty.
std::vector<uint8_t> decode_tiff_rgb(const std::vector<uint8_t>& bytes, int* width, int* height) {
  MemoryFile file;
  file.bytes = bytes;
  TIFF* tiff = open_memory(file, "rm");
  if (!tiff) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  std::vector<uint8_t> rgb;
  // Asks for the top row first, as the library's default origin is bottom-left. The last 0 lets it
  // carry on past read errors.
  if (w && h && TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    rgb.reserve(raster.size() * 3);
    // The library's pixels are premultiplied: over black as they stand.
    for (uint32_t p : raster) {
      rgb.push_back(uint8_t(TIFFGetR(p)));
      rgb.push_back(uint8_t(TIFFGetG(p)));
      rgb.push_back(uint8_t(TIFFGetB(p)));
    }
  }
  TIFFClose(tiff);
  if (width) *width = int(w);
  if (height) *height = int(h);
  return rgb;
}

}  // namespace testsupport
