// Pictures turned upright by their orientation, as they go into the store:
// the readers put their rows in the order the file stores them, and the
// rows land where the upright picture has them. Mirrored and half-turned
// pictures are turned row by row; a quarter turn gathers a band of stored
// rows in the heap and writes each of them down the store's columns, so
// that the picture is never held whole beside the store.
#include <algorithm>
#include <cstring>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/store.h"

namespace decode {

namespace {

// The heap a quarter turn's band takes at most.
constexpr int32_t kBandBytes = 256 << 10;

bool quarter_turn(uint8_t value) {
  return value >= 5 && value <= 8;
}

// The band's rows down the store's columns: upright row r takes stored
// column r (5, 6) or width-1-r (7, 8); stored row y is upright column y (5,
// 8) or height-1-y (6, 7).
void flush_band() {
  OrientationState& o = decodeState.orientation;
  if (o.held == 0) return;
  const int32_t width = o.storedWidth, height = o.storedHeight;
  uint8_t* segment = o.band + size_t(o.bandRows) * size_t(width);
  const bool columns_down = o.value == 5 || o.value == 8;
  const int32_t start = columns_down ? o.bandTop : height - o.bandTop - o.held;
  for (int32_t r = 0; r < width; ++r) {
    const int32_t x = o.value == 5 || o.value == 6 ? r : width - 1 - r;
    for (int32_t k = 0; k < o.held; ++k) {
      const int32_t from = columns_down ? k : o.held - 1 - k;
      segment[k] = o.band[size_t(from) * size_t(width) + size_t(x)];
    }
    store::store_put(segment, int16_t(o.held), r * height + start);
  }
  o.bandTop += o.held;
  o.held = 0;
}

}  // namespace

void set_orientation(int value) {
  OrientationState& o = decodeState.orientation;
  ImageInfo& info = imageInfo;
  o.value = settings::settings.turnUpright && value >= 1 && value <= 8 ? uint8_t(value) : 1;
  o.storedWidth = info.width;
  o.storedHeight = info.height;
  if (quarter_turn(o.value)) {
    std::swap(info.width, info.height);
    if (info.logicalWidth == o.storedWidth && info.logicalHeight == o.storedHeight)
      std::swap(info.logicalWidth, info.logicalHeight);
  }
}

int32_t upright_rows(int32_t stored_rows) {
  const OrientationState& o = decodeState.orientation;
  if (!quarter_turn(o.value) || o.storedHeight <= 0) return stored_rows;
  return int32_t(int64_t(stored_rows) * imageInfo.height / o.storedHeight);
}

ReadStatus begin_oriented_rows() {
  OrientationState& o = decodeState.orientation;
  platform::heap_free(o.band);
  o.band = nullptr;
  o.bandTop = 0;
  o.held = 0;
  if (o.value == 1) return ReadStatus::ok;
  const int32_t width = std::max<int32_t>(o.storedWidth, 1);
  o.bandRows = quarter_turn(o.value) ? std::clamp<int32_t>(kBandBytes / width, 1,
                                                           std::max<int32_t>(o.storedHeight, 1))
                                     : 1;
  // A quarter turn's band, and the segment of one column it writes.
  o.band = static_cast<uint8_t*>(
      platform::heap_alloc(size_t(o.bandRows) * size_t(width) + size_t(o.bandRows)));
  return o.band ? ReadStatus::ok : ReadStatus::insufficient_memory;
}

void put_stored_row(const uint8_t* pixels, int32_t row) {
  OrientationState& o = decodeState.orientation;
  if (o.value == 1 || !o.band) {
    store::put_row(pixels, int16_t(row));
    return;
  }
  const int32_t width = o.storedWidth;
  if (row < 0 || row >= o.storedHeight) return;
  if (!quarter_turn(o.value)) {
    if (o.value == 2 || o.value == 3) {
      for (int32_t x = 0; x < width; ++x) o.band[x] = pixels[width - 1 - x];
      pixels = o.band;
    }
    store::put_row(pixels, int16_t(o.value == 2 ? row : o.storedHeight - 1 - row));
    return;
  }
  // Rows come in order; one out of it starts a new band.
  if (o.held > 0 && row != o.bandTop + o.held) flush_band();
  if (o.held == 0) o.bandTop = row;
  std::memcpy(o.band + size_t(o.held) * size_t(width), pixels, size_t(width));
  if (++o.held == o.bandRows) flush_band();
  // The bar over the upright rows.
  const uint16_t before = store::rows_put;
  store::rows_put = uint16_t(upright_rows(row + 1));
  const uint16_t step = store::progress_step;
  if (step == 0 || store::rows_put / step != before / step) report_progress();
}

void end_oriented_rows() {
  OrientationState& o = decodeState.orientation;
  if (o.band && quarter_turn(o.value)) flush_band();
  platform::heap_free(o.band);
  o.band = nullptr;
}

void forget_orientation() {
  end_oriented_rows();
  decodeState.orientation = {};
}

namespace {

// A number of the EXIF block in its byte order.
uint32_t exif_number(const uint8_t* p, int bytes, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= uint32_t(p[big ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
  return v;
}

}  // namespace

int exif_orientation(const uint8_t* data, size_t size) {
  // An APP1 block's "Exif\0\0" before the TIFF structure.
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    data += 6;
    size -= 6;
  }
  if (size < 8) return 0;
  bool big = false;
  if (std::memcmp(data, "MM\0*", 4) == 0)
    big = true;
  else if (std::memcmp(data, "II*\0", 4) != 0)
    return 0;
  const uint32_t ifd = exif_number(data + 4, 4, big);
  if (ifd > size || size - ifd < 2) return 0;
  const uint32_t entries = exif_number(data + ifd, 2, big);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = size_t(ifd) + 2 + size_t(i) * 12;
    if (at + 12 > size) return 0;
    if (exif_number(data + at, 2, big) != 0x0112) continue;
    // A SHORT of count 1, its value in the entry's first two bytes.
    if (exif_number(data + at + 2, 2, big) != 3 || exif_number(data + at + 4, 4, big) != 1)
      return 0;
    const uint32_t value = exif_number(data + at + 8, 2, big);
    return value >= 1 && value <= 8 ? int(value) : 0;
  }
  return 0;
}

}  // namespace decode
