// One GIF image's data into the reader's row sink: the min code size, the
// LZW stream (decode/lzw.h) and the row order, plain or in the four
// interlace passes, with the sink told of the first and the last row.
#include <new>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "decode/lzw.h"
#include "platform/heap.h"
#include "platform/xms.h"
#include "store/drivers.h"
#include "store/store.h"

namespace decode {

namespace {

// Gives each decoded row its image row and hands it on. Rows past the
// image (surplus data, or beyond the fourth pass) are dropped here.
class ImageRows final : public lzw::RowSink {
 public:
  ImageRows(decode::RowSink& rows, int32_t width, int32_t height, bool interlaced)
      : rows_(rows), width_(width), height_(height), order_(height, interlaced) {}

  void put_rows(const uint8_t* rows, int32_t count) override {
    for (int32_t i = 0; i < count && !order_.done(); ++i) {
      if (order_.row() < height_) rows_.put(rows + int64_t(i) * width_, order_.row());
      order_.advance();
    }
  }

 private:
  decode::RowSink& rows_;
  int32_t width_, height_;
  GifRowOrder order_;
};

// The decoder's memory for one image. Conventional memory holds one row
// (with room for the string that ends in it) and, at most, the fast tables;
// those go to a locked XMS block first, so that the XMS figures show them
// and conventional memory keeps only what the plain tables and one row would
// take. When neither place has room, the plain tables do the work.
class Workspace {
 public:
  explicit Workspace(int32_t width) : width_(width) {}
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() {
    platform::heap_free(row_);
    platform::heap_free(compact_);
    if (xms_handle_ != -1) {
      store::xms_unlock(xms_handle_);
      store::xms_free(xms_handle_);
    } else {
      platform::heap_free(fast_);
    }
  }

  // The tables; false when not even the plain ones can be had.
  bool take_tables() {
    if (take_xms_tables() || take_conventional_tables()) return true;
    compact_ = static_cast<lzw::CompactTables*>(platform::heap_alloc(sizeof(lzw::CompactTables)));
    if (!compact_) return false;
    place_ = LzwTablesPlace::compact;
    return true;
  }
  // The row; false when it cannot be had.
  bool take_row() {
    row_ = static_cast<uint8_t*>(platform::heap_alloc(row_bytes()));
    return row_ != nullptr;
  }

  ReadStatus decode(ByteSource& source, int min_code_size, lzw::RowSink& sink) {
    if (compact_) return lzw::decode_compact(source, min_code_size, width_, *compact_, row_, sink);
    return lzw::decode(source, min_code_size, width_, *fast_, row_, 1, sink);
  }
  LzwTablesPlace place() const { return place_; }

 private:
  size_t row_bytes() const {
    if (fast_) return size_t(lzw::output_bytes(width_, 1));
    return size_t(width_ > 0 ? width_ : 1);
  }
  bool take_xms_tables() {
    if (store::storeState.xmsVersion <= 0x0200) return false;
    constexpr uint16_t kb = uint16_t((sizeof(lzw::Tables) + 1023) / 1024);
    int16_t handle = store::xms_allocate(kb);
    if (handle == -1) return false;
    uint8_t* bytes = nullptr;
    if (store::xms_lock(handle) == 0) bytes = platform::xms_locked_bytes(uint16_t(handle));
    if (!bytes) {
      store::xms_unlock(handle);
      store::xms_free(handle);
      return false;
    }
    xms_handle_ = handle;
    fast_ = new (bytes) lzw::Tables;
    place_ = LzwTablesPlace::xms;
    return true;
  }
  // The fast tables in conventional memory, only when the row fits beside them.
  bool take_conventional_tables() {
    constexpr size_t kBlockOverhead = 256;  // the heap's guards and headers, generously
    const size_t need = sizeof(lzw::Tables) + size_t(lzw::output_bytes(width_, 1)) + kBlockOverhead;
    if (platform::heap_free_bytes() < need) return false;
    fast_ = static_cast<lzw::Tables*>(platform::heap_alloc(sizeof(lzw::Tables)));
    if (!fast_) return false;
    place_ = LzwTablesPlace::conventional;
    return true;
  }

  int32_t width_;
  lzw::Tables* fast_ = nullptr;
  lzw::CompactTables* compact_ = nullptr;
  int16_t xms_handle_ = -1;  // the XMS block that holds fast_, or -1
  uint8_t* row_ = nullptr;
  LzwTablesPlace place_ = LzwTablesPlace::none;
};

}  // namespace

ReadStatus gif_image_rows(ByteSource& source, const ImageInfo& info, RowSink& rows,
                          LzwTablesPlace& tables) {
  int min_code_size = source.get_byte();
  if (min_code_size < 2 || min_code_size > 8) return ReadStatus::bad_symbol_size;

  ReadStatus status = ReadStatus::insufficient_memory;
  const int32_t width = info.width > 0 ? info.width : 0;
  {
    Workspace work(width);
    const bool held = work.take_tables();
    tables = work.place();
    if (held) {
      rows.begin();
      if (work.take_row()) {
        ImageRows sink(rows, width, info.height, (info.flags & 0x40) != 0);
        status = work.decode(source, min_code_size, sink);
      }
    }
  }
  // The bar is brought to its end whatever became of the image.
  rows.end();
  return status;
}

}  // namespace decode
