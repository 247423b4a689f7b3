// The BMP reader: uncompressed Windows (and OS/2) bitmaps of 1, 4, 8 and 24
// bits per pixel, bottom row first or top row first. A 24-bit image is
// shown in 256 shades of grey.
#include <algorithm>
#include <cstring>
#include <memory>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "platform/platform.h"

namespace decode {

namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kHeaderRead = 54;
constexpr int32_t kMaxDimension = 32767;    // what ImageInfo can hold
constexpr int64_t kMaxRowBytes = 64 << 20;  // a raw row beyond this is no real bitmap

// The fields of the bitmap header that the reader uses.
struct BmpHeader {
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  int64_t width = 0, height = 0;
  int bits = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  size_t entryBytes = 4;  // colour table entry: blue, green, red (and a spare byte)
};

// Known header sizes: OS/2 1.x (12), OS/2 2.x (16 to 64), Windows 3 (40),
// and the later Windows versions (52, 56, 108, 124).
bool known_header_size(uint32_t size) {
  switch (size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

// Bytes of one stored row before padding, by bits per pixel.
int64_t row_data_bytes(int64_t width, int bits) {
  switch (bits) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return ((width + 7) / 8) * 4;
    case 8:
      return width;
    case 24:
      return width * 3;
    default:
      return (width * bits + 7) / 8;
  }
}

// The palette of a paletted image: the entries the file holds (up to the
// pixel data, and no more than its count of colours used), black beyond
// them; a grey ramp when the file has no colour table at all.
ReadStatus read_color_table(ByteSource& source, const BmpHeader& h, ImageInfo& info) {
  const int entries = 1 << h.bits;
  const size_t table_at = kFileHeader + h.headerSize;
  // The table sits right after the header; the pixel data's offset bounds it
  // when it points past the header. An offset inside the header says nothing
  // of the table's length, so the full table is read.
  int64_t in_file = entries;
  if (h.pixelOffset >= table_at)
    in_file = int64_t(h.pixelOffset - table_at) / int64_t(h.entryBytes);
  if (h.colorsUsed > 0) in_file = std::min<int64_t>(in_file, h.colorsUsed);
  in_file = std::min<int64_t>(in_file, entries);
  info.colors = int16_t(entries);
  if (in_file == 0) {
    if (h.bits > 1) {
      for (int i = 0; i < entries; ++i)
        std::memset(&info.palette[size_t(i) * 3], i * 255 / (entries - 1), 3);
    }
    return ReadStatus::ok;
  }
  uint8_t table[256 * 4];
  if (!source.seek(int64_t(table_at))) return ReadStatus::error_reading;
  size_t want = size_t(in_file) * h.entryBytes;
  if (source.read(table, want) != want) return ReadStatus::error_reading;
  if (h.bits > 1) std::fill(info.palette.begin(), info.palette.begin() + entries * 3, 0);
  for (int64_t i = 0; i < in_file; ++i) {
    const uint8_t* e = table + size_t(i) * h.entryBytes;
    info.palette[size_t(i) * 3] = e[2];
    info.palette[size_t(i) * 3 + 1] = e[1];
    info.palette[size_t(i) * 3 + 2] = e[0];
  }
  return ReadStatus::ok;
}

// The reader of one file: the header and colour table, then the rows,
// bottom row first unless the height says the top comes first.
class BmpReader final : public ImageReader {
 public:
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;

 private:
  bool topDown_ = false;
};

ReadStatus BmpReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  ImageInfo& info = header.info;
  info.palette[0] = info.palette[1] = info.palette[2] = 0;
  info.palette[3] = info.palette[4] = info.palette[5] = 255;

  uint8_t raw[kHeaderRead] = {};
  size_t got = source.read(raw, kHeaderRead);
  if (got < kFileHeader + 4) return ReadStatus::error_reading;
  if (raw[0] != 'B' || raw[1] != 'M') return ReadStatus::not_standard_type;
  BmpHeader h;
  h.pixelOffset = get32(raw + 10);
  h.headerSize = get32(raw + 14);
  if (!known_header_size(h.headerSize)) return ReadStatus::not_standard_type;
  if (got < kFileHeader + std::min<size_t>(h.headerSize, 40)) return ReadStatus::error_reading;
  if (h.headerSize == 12) {
    h.width = get16(raw + 18);
    h.height = int16_t(get16(raw + 20));
    h.bits = get16(raw + 24);
    h.entryBytes = 3;
  } else {
    h.width = int32_t(get32(raw + 18));
    h.height = int32_t(get32(raw + 22));
    h.bits = get16(raw + 28);
    h.compression = h.headerSize >= 20 ? get32(raw + 30) : 0;
    h.colorsUsed = h.headerSize >= 40 ? get32(raw + 46) : 0;
  }
  // Only uncompressed rows are read. An empty image (a width or a height of 0)
  // is read as one of no rows; a negative width has no size an image can take.
  if (h.compression != 0) return ReadStatus::not_standard_type;
  topDown_ = h.height < 0;
  if (h.height < 0) h.height = -h.height;
  if (h.width < 0 || h.width > kMaxDimension || h.height > kMaxDimension)
    return ReadStatus::insufficient_memory;

  header.picture(ImageKind::bmp, int32_t(h.width), int32_t(h.height), h.bits);
  if (h.bits >= 1 && h.bits <= 8) {
    ReadStatus status = read_color_table(source, h, info);
    if (status != ReadStatus::ok) return status;
  } else if (h.bits == 24) {
    info.colors = 256;
    for (int i = 0; i < 256; ++i) std::memset(&info.palette[size_t(i) * 3], i, 3);
  }
  return source.seek(h.pixelOffset) ? ReadStatus::ok : ReadStatus::error_reading;
}

ReadStatus BmpReader::rows(ByteSource& source, ImageHeader& header, RowSink& rows) {
  ImageInfo& info = header.info;
  const int32_t width = info.width, height = info.height;
  int64_t row_bytes = row_data_bytes(width, info.bits);
  if (row_bytes % 4) row_bytes = (row_bytes | 3) + 1;
  if (row_bytes > kMaxRowBytes) return ReadStatus::insufficient_memory;
  info.bytesPerRow = int32_t(row_bytes);
  auto* raw = static_cast<uint8_t*>(platform::heap_alloc(size_t(row_bytes)));
  if (!raw) return ReadStatus::insufficient_memory;
  const bool converted = info.bits == 1 || info.bits == 4 || info.bits == 24;
  uint8_t* row = converted ? static_cast<uint8_t*>(platform::heap_alloc(size_t(width))) : nullptr;
  rows.begin();
  ReadStatus status = ReadStatus::ok;
  for (int32_t i = 0; i < height; ++i) {
    if (source.read(raw, size_t(row_bytes)) != size_t(row_bytes)) {
      status = ReadStatus::error_reading;
      break;
    }
    const int32_t at = topDown_ ? i : height - 1 - i;
    if (info.bits == 8) {
      rows.put(raw, at);
      continue;
    }
    if (!row) {
      // No room for the converted row, or a bit count without a converter.
      status = ReadStatus::insufficient_memory;
      break;
    }
    if (info.bits == 1)
      bmp_row_1bit(raw, row, width);
    else if (info.bits == 4)
      bmp_row_4bit(raw, row, width);
    else
      bmp_row_24bit(raw, row, width);
    rows.put(row, at);
  }
  if (status == ReadStatus::ok) rows.end();
  platform::heap_free(row);
  platform::heap_free(raw);
  return status;
}

}  // namespace

std::unique_ptr<ImageReader> make_bmp_reader(const ReadOptions&) {
  return std::make_unique<BmpReader>();
}

ReadStatus read_bmp(std::string_view name, int16_t showSeconds) {
  return read_image(ImageKind::bmp, name, showSeconds);
}

}  // namespace decode
