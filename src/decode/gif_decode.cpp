// One GIF image's data into the image store: the min code size, the LZW
// stream (decode/lzw.h) and the row order, plain or in the four interlace
// passes, with the progress bar running.
#include "app/app.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/lzw.h"
#include "platform/heap.h"
#include "store/store.h"

namespace decode {

namespace {

// Row steps and first rows of the four interlace passes.
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};

// Gives each decoded row its image row and stores it. Rows past the image
// (surplus data, or beyond the fourth pass) are dropped here.
class StoreSink final : public lzw::RowSink {
 public:
  StoreSink(int32_t width, int32_t height, bool interlaced)
      : width_(width), height_(height), interlaced_(interlaced) {}

  void put_rows(const uint8_t* rows, int32_t count) override {
    for (int32_t i = 0; i < count && pass_ < 4; ++i) {
      if (row_ < height_) store::put_row(rows + int64_t(i) * width_, int16_t(row_));
      advance();
    }
  }

 private:
  void advance() {
    if (!interlaced_) {
      if (++row_ >= height_) pass_ = 4;
      return;
    }
    row_ += kPassStep[pass_];
    while (row_ >= height_ && ++pass_ < 4) row_ = kPassStart[pass_];
  }

  int32_t width_, height_;
  bool interlaced_;
  int32_t row_ = 0;
  int pass_ = 0;
};

}  // namespace

int16_t gif_decode_image(ByteSource& source) {
  const ImageInfo& info = imageInfo;
  int min_code_size = source.get_byte();
  if (min_code_size < 2 || min_code_size > 8) return kBadSymbolSize;

  int16_t status = kInsufficientMemory;
  auto* tables = static_cast<lzw::Tables*>(platform::heap_alloc(sizeof(lzw::Tables)));
  uint8_t* rows = nullptr;
  if (tables) {
    start_progress();
    report_progress();
    const int32_t width = info.width > 0 ? info.width : 0;
    const int32_t buffer_rows = lzw::rows_per_buffer(width);
    rows =
        static_cast<uint8_t*>(platform::heap_alloc(size_t(lzw::output_bytes(width, buffer_rows))));
    if (rows) {
      StoreSink sink(width, info.height, (info.flags & 0x40) != 0);
      status = lzw::decode(source, min_code_size, width, *tables, rows, buffer_rows, sink);
    }
  }
  platform::heap_free(rows);
  platform::heap_free(tables);
  end_progress();
  return status;
}

}  // namespace decode
