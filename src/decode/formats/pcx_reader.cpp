// The PCX reader: ZSoft paintbrush files, run-length encoded, of one plane
// of 1, 2, 4 or 8 bits, of 1 to 4 planes of 1 bit (16 colours from the
// header), or of 3 planes of 8 bits (true colour, through the quantizer).
// The rows of all planes are one stream of runs, and real files let a run
// go on across the end of a plane or of a row, so the decoder keeps its run
// between rows. An 8-bit image takes its 256 colours from the end of the
// file, behind a 0Ch byte.
#include <algorithm>
#include <cstring>
#include <memory>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "platform/platform.h"

namespace decode {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr int32_t kMaxDimension = 32767;     // what ImageInfo can hold
constexpr int64_t kMaxLineBytes = 64 << 20;  // a scan line beyond this is no real file
constexpr size_t kPaletteBytes = 769;        // 0Ch and 256 red, green, blue entries
constexpr uint8_t kPaletteMark = 0x0C;
constexpr size_t kChunk = 8192;

// The layout of a file, from its header.
struct PcxLayout {
  int version = 0;       // 0, 2, 3 (no palette), 4 or 5
  int bits = 0;          // bits per pixel in a plane
  int planes = 0;        // colour planes of a scan line
  int bytesPerLine = 0;  // bytes of one plane's line, padding included
};

// The 16 colours of the EGA, for files of version 3, which carry none.
constexpr uint8_t kEgaPalette[48] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF,
};

// The run-length stream of the image data, read in chunks. A run that the
// last call did not use up is kept for the next.
struct RunReader {
  ByteSource* source;
  uint8_t* chunk;   // kChunk bytes from the heap
  size_t at, held;  // next byte in the chunk, bytes it holds
  uint8_t value;    // the byte of the pending run
  uint32_t left;    // its repeats still to give

  int next_byte() {
    if (at == held) {
      held = source->read(chunk, kChunk);
      at = 0;
      if (held == 0) return -1;
    }
    return chunk[at++];
  }
  // Fills `size` bytes; answers how many the data had.
  size_t fill(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (left) {
        size_t n = std::min<size_t>(left, size - done);
        std::memset(out + done, value, n);
        done += n;
        left -= uint32_t(n);
        continue;
      }
      int b = next_byte();
      if (b < 0) break;
      if ((b & 0xC0) == 0xC0) {
        int v = next_byte();
        if (v < 0) break;
        value = uint8_t(v);
        left = uint32_t(b & 0x3F);
      } else {
        out[done++] = uint8_t(b);
      }
    }
    return done;
  }
  // The last `keep` bytes of the file from here on (fewer when it has
  // fewer); answers how many.
  size_t tail(uint8_t* out, size_t keep) {
    size_t have = 0;
    auto take = [&](const uint8_t* bytes, size_t n) {
      if (n >= keep) {
        std::memcpy(out, bytes + n - keep, keep);
        have = keep;
        return;
      }
      size_t drop = have + n > keep ? have + n - keep : 0;
      std::memmove(out, out + drop, have - drop);
      have -= drop;
      std::memcpy(out + have, bytes, n);
      have += n;
    };
    take(chunk + at, held - at);
    at = held;
    while ((held = source->read(chunk, kChunk)) > 0) take(chunk, held);
    at = held = 0;
    return have;
  }
};

bool true_colour(const PcxLayout& l) {
  return l.planes == 3 && l.bits == 8;
}

// One scan line (all planes) as one byte a pixel.
void line_to_indices(const PcxLayout& l, const uint8_t* line, uint8_t* out, int32_t width) {
  if (l.planes == 1) {
    if (l.bits == 8) {
      std::memcpy(out, line, size_t(width));
      return;
    }
    const int per_byte = 8 / l.bits, mask = (1 << l.bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
      const int shift = 8 - l.bits * (x % per_byte + 1);
      out[x] = uint8_t(line[x / per_byte] >> shift & mask);
    }
    return;
  }
  // Planes of one bit: plane k gives bit k of the index.
  for (int32_t x = 0; x < width; ++x) {
    uint8_t index = 0;
    for (int k = 0; k < l.planes; ++k)
      index = uint8_t(
          index | ((line[size_t(k) * size_t(l.bytesPerLine) + size_t(x / 8)] >> (7 - x % 8)) & 1)
                      << k);
    out[x] = index;
  }
}

void line_to_rgb(const PcxLayout& l, const uint8_t* line, uint8_t* rgb, int32_t width) {
  const size_t plane = size_t(l.bytesPerLine);
  for (int32_t x = 0; x < width; ++x) {
    rgb[size_t(x) * 3] = line[size_t(x)];
    rgb[size_t(x) * 3 + 1] = line[plane + size_t(x)];
    rgb[size_t(x) * 3 + 2] = line[2 * plane + size_t(x)];
  }
}

// The header palette of a paletted image of up to 16 colours.
void header_palette(const PcxLayout& l, const uint8_t* header, ImageInfo& info) {
  const uint8_t* colours = l.version == 3 ? kEgaPalette : header + 16;
  const int entries = l.planes == 1 ? 1 << l.bits : 1 << l.planes;
  info.palette.fill(0);
  std::memcpy(info.palette.data(), colours, size_t(entries) * 3);
  // A two-colour file whose header gives one colour twice means black and white.
  if (entries == 2 && std::memcmp(colours, colours + 3, 3) == 0) {
    std::memset(info.palette.data(), 0, 3);
    std::memset(info.palette.data() + 3, 255, 3);
  }
  info.colors = int16_t(entries);
}

// The working memory of one read of the rows, all from the program's heap:
// a scan line of every plane, and the row it gives (red, green, blue for
// true colour, else one index a pixel).
struct PcxWork {
  uint8_t* chunk = nullptr;
  uint8_t* line = nullptr;
  uint8_t* row = nullptr;
  PcxWork() = default;
  PcxWork(const PcxWork&) = delete;
  PcxWork& operator=(const PcxWork&) = delete;
  bool get(size_t line_bytes, size_t row_bytes) {
    chunk = static_cast<uint8_t*>(platform::heap_alloc(kChunk));
    line = static_cast<uint8_t*>(platform::heap_alloc(line_bytes));
    row = static_cast<uint8_t*>(platform::heap_alloc(row_bytes));
    return chunk && line && row;
  }
  ~PcxWork() {
    platform::heap_free(chunk);
    platform::heap_free(line);
    platform::heap_free(row);
  }
};

// The reader of one file: its header, then the rows from behind it, each
// read of them from the start of the image data.
class PcxReader final : public ImageReader {
 public:
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource& source, ImageHeader& header) override;

 private:
  PcxLayout layout_;
};

ReadStatus PcxReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  ImageInfo& info = header.info;
  uint8_t raw[kHeaderBytes];
  if (source.read(raw, kHeaderBytes) != kHeaderBytes) return ReadStatus::unexpected_eof;
  PcxLayout l;
  l.version = raw[1];
  l.bits = raw[3];
  l.planes = raw[65];
  l.bytesPerLine = get16(raw + 66);
  const bool known_version =
      l.version == 0 || l.version == 2 || l.version == 3 || l.version == 4 || l.version == 5;
  if (raw[0] != 0x0A || !known_version || raw[2] != 1) return ReadStatus::not_standard_type;
  const bool packed = l.planes == 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8);
  const bool planar = l.bits == 1 && l.planes >= 2 && l.planes <= 4;
  if (!packed && !planar && !true_colour(l)) return ReadStatus::not_standard_type;
  const int32_t xmin = get16(raw + 4), ymin = get16(raw + 6);
  const int32_t xmax = get16(raw + 8), ymax = get16(raw + 10);
  if (xmax < xmin || ymax < ymin) return ReadStatus::not_standard_type;
  const int32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
  if (width > kMaxDimension || height > kMaxDimension) return ReadStatus::insufficient_memory;
  if (int64_t(l.bytesPerLine) * 8 < int64_t(width) * l.bits) return ReadStatus::not_standard_type;
  if (int64_t(l.bytesPerLine) * l.planes > kMaxLineBytes) return ReadStatus::insufficient_memory;
  layout_ = l;

  header.picture(ImageKind::pcx, width, height, true_colour(l) ? 8 : l.bits * l.planes);
  if (l.bits * l.planes < 8) header_palette(l, raw, info);
  // Three planes of 8 bits go through the quantizer.
  header.trueColour = true_colour(l);
  return ReadStatus::ok;
}

// Every row once, as indices or as red, green, blue; an 8-bit image then
// takes its palette from behind the rows. Ok, or unexpected_eof when the
// data ends early (the rows before are given).
ReadStatus PcxReader::rows(ByteSource& source, ImageHeader& header, RowSink& rows) {
  ImageInfo& info = header.info;
  const PcxLayout& l = layout_;
  const bool colour = true_colour(l);
  const int32_t width = info.width;
  const size_t line_bytes = size_t(l.planes) * size_t(l.bytesPerLine);
  PcxWork work;
  if (!work.get(line_bytes, size_t(width) * (colour ? 3 : 1)))
    return ReadStatus::insufficient_memory;
  RunReader runs{&source, work.chunk, 0, 0, 0, 0};
  rows.begin();
  ReadStatus status = ReadStatus::ok;
  for (int32_t row = 0; row < info.height; ++row) {
    if (runs.fill(work.line, line_bytes) != line_bytes) {
      status = ReadStatus::unexpected_eof;
      break;
    }
    if (colour)
      line_to_rgb(l, work.line, work.row, width);
    else
      line_to_indices(l, work.line, work.row, width);
    rows.put(work.row, row);
  }
  if (l.planes == 1 && l.bits == 8) {
    // The 256 colours behind the image data; a grey ramp when the file
    // has none (cut short, or never written).
    uint8_t tail[kPaletteBytes];
    const bool found = status == ReadStatus::ok &&
                       runs.tail(tail, kPaletteBytes) == kPaletteBytes && tail[0] == kPaletteMark;
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k)
        info.palette[size_t(i) * 3 + size_t(k)] = found ? tail[1 + i * 3 + k] : uint8_t(i);
    info.colors = 256;
  }
  if (status == ReadStatus::ok) rows.end();
  return status;
}

// The image data again from behind the header.
ReadStatus PcxReader::again(ByteSource& source, ImageHeader&) {
  return source.seek(kHeaderBytes) ? ReadStatus::ok : ReadStatus::error_reading;
}

}  // namespace

std::unique_ptr<ImageReader> make_pcx_reader(const ReadOptions&) {
  return std::make_unique<PcxReader>();
}

ReadStatus read_pcx(std::string_view name, int16_t showSeconds) {
  return read_image(ImageKind::pcx, name, showSeconds);
}

}  // namespace decode
