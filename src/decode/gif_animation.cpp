// Animated GIFs: a file whose looping application extension (NETSCAPE2.0 or
// ANIMEXTS1.0) comes before its first image, with more than one image,
// plays. Its frames are composed on the logical screen, which lives in the
// image store, and decoded from the file as they play: every pass through
// the frames reads the file again from its first block, so the machine
// holds one screen (two where frames restore what lay under them) however
// many frames the file has.
#include "decode/gif_animation.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/lzw.h"
#include "display/display.h"
#include "input/input.h"
#include "platform/heap.h"
#include "store/store.h"

namespace decode {

namespace {

// Bytes after which a block loop stops when none of them begins a block,
// as the still reader's does.
constexpr int kMaxStrayBytes = 5;
// The largest logical screen side: the store's rows are counted in 16 bits.
constexpr int32_t kMaxSide = 32767;
// A frame's delay below this many hundredths is shown as kShortDelayCs, as
// browsers do: such files were made for viewers that ignored short delays.
constexpr int kMinDelayCs = 2;
constexpr int kShortDelayCs = 10;
// The application identifiers (8 letters and a 3-byte code) of the looping
// extension.
constexpr const char* kLoopingIds[] = {"NETSCAPE2.0", "ANIMEXTS1.0"};

// A graphic control extension's values for the next image.
struct GraphicControl {
  int delayCs = 0;
  int transparent = -1;
  int disposal = 0;
};

// What one extension block says that an animation needs.
struct ExtensionFacts {
  bool control = false;  // a graphic control extension, in `gce`
  GraphicControl gce;
  bool looping = false;  // the looping extension, with its count in `loops`
  int32_t loops = 0;
};

// Reads an extension block after its introducer, its label to its
// terminator (or the end of the file). Every extension's fixed part is its
// first sub-block: the control's packed byte, delay and transparent index,
// the application's identifier; the looping count is the application's
// sub-block that begins with 1.
ExtensionFacts read_extension_facts(ByteSource& source) {
  ExtensionFacts facts;
  const int label = source.get_byte();
  uint8_t block[256];
  bool looping_id = false;
  for (int index = 0;; ++index) {
    const int length = source.get_byte();
    if (length <= 0) break;
    const size_t got = source.read(block, size_t(length));
    if (got < size_t(length)) break;
    if (label == 0xF9 && index == 0 && length >= 4) {
      facts.control = true;
      facts.gce.disposal = (block[0] >> 2) & 7;
      facts.gce.delayCs = get16(block + 1);
      facts.gce.transparent = (block[0] & 1) ? block[3] : -1;
    } else if (label == 0xFF && index == 0 && length == 11) {
      for (const char* id : kLoopingIds)
        if (std::memcmp(block, id, 11) == 0) looping_id = true;
      facts.looping = looping_id;
    } else if (looping_id && length >= 3 && block[0] == 1) {
      facts.loops = get16(block + 1);
    }
  }
  return facts;
}

// Reads data sub-blocks up to their terminator; false at the end of the file.
bool skip_sub_blocks(ByteSource& source) {
  uint8_t block[256];
  for (;;) {
    const int length = source.get_byte();
    if (length == 0) return true;
    if (length < 0 || source.read(block, size_t(length)) < size_t(length)) return false;
  }
}

// Reads a colour table of `entries`; false on a short read.
bool read_colours(ByteSource& source, uint8_t* table, int entries) {
  return source.read(table, size_t(entries) * 3) == size_t(entries) * 3;
}

// The decoded rows of one frame, in the stream's order, given their frame
// row (the four passes of an interlaced frame) and handed to the
// compositor. Rows past the frame are dropped. While the first frame
// decodes, the decoding bar runs.
class FrameRows final : public lzw::RowSink {
 public:
  FrameRows(Compositor& screen, int32_t width, int32_t height, bool interlaced, bool progress)
      : screen_(screen),
        width_(width),
        height_(height),
        order_(height, interlaced),
        progress_(progress) {}

  void put_rows(const uint8_t* rows, int32_t count) override {
    for (int32_t i = 0; i < count && !order_.done(); ++i) {
      if (order_.row() < height_) {
        screen_.put_row(order_.row(), rows + int64_t(i) * width_);
        if (progress_) step_bar();
      }
      order_.advance();
    }
  }

 private:
  // As put_row moves the bar for a still image.
  static void step_bar() {
    ++store::rows_put;
    if (store::progress_step == 0 || store::rows_put % store::progress_step == 0) report_progress();
  }

  Compositor& screen_;
  int32_t width_, height_;
  GifRowOrder order_;
  bool progress_;
};

// The LZW decoder's memory for the whole animation: the fast tables when
// conventional memory has room for them beside what the store keeps free,
// else the plain ones; and each frame's row while it decodes.
class FrameDecoder {
 public:
  FrameDecoder() = default;
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;
  ~FrameDecoder() {
    platform::heap_free(fast_);
    platform::heap_free(compact_);
  }

  bool take_tables() {
    if (platform::heap_free_bytes() >= sizeof(lzw::Tables) + store::kMemoryReserve)
      fast_ = static_cast<lzw::Tables*>(platform::heap_alloc(sizeof(lzw::Tables)));
    if (!fast_)
      compact_ = static_cast<lzw::CompactTables*>(platform::heap_alloc(sizeof(lzw::CompactTables)));
    return fast_ || compact_;
  }
  LzwTablesPlace place() const {
    if (fast_) return LzwTablesPlace::conventional;
    return compact_ ? LzwTablesPlace::compact : LzwTablesPlace::none;
  }

  ReadStatus decode(ByteSource& source, int min_code_size, int32_t width, lzw::RowSink& sink) {
    const int64_t bytes = fast_ ? lzw::output_bytes(width, 1) : std::max<int32_t>(width, 1);
    auto* row = static_cast<uint8_t*>(platform::heap_alloc(size_t(bytes)));
    if (!row) return ReadStatus::insufficient_memory;
    ReadStatus status =
        fast_ ? lzw::decode(source, min_code_size, width, *fast_, row, 1, sink)
              : lzw::decode_compact(source, min_code_size, width, *compact_, row, sink);
    platform::heap_free(row);
    return status;
  }

 private:
  lzw::Tables* fast_ = nullptr;
  lzw::CompactTables* compact_ = nullptr;
};

// The animation being played: the frames the viewer asks for, read from
// the file pass after pass.
class GifAnimation final : public display::Frames {
 public:
  GifAnimation(ByteSource& source, int64_t blocks_start, const AnimationScan& scan, bool has_global,
               Compositor& screen, FrameDecoder& decoder)
      : source_(source),
        blocksStart_(blocks_start),
        passes_(scan.loops == 0 ? 0 : int64_t(scan.loops) + 1),
        hasGlobal_(has_global),
        screen_(screen),
        decoder_(decoder) {}

  // The first frame on a clear screen; false when there is nothing to show.
  bool first_frame() {
    screen_.clear();
    const bool found = to_next_image();
    if (!found) {
      ended_ = true;
      return false;
    }
    start_progress();
    const ReadStatus status = compose(true);
    end_progress();
    return status == ReadStatus::ok || status == ReadStatus::unexpected_eof;
  }

  int32_t delay_ms() const override { return delayMs_; }
  int32_t pass() const override { return pass_; }

  bool next_frame() override {
    if (ended_) return false;
    bool found = to_next_image();
    if (!found) {
      // The pass is over: the next begins on a clear screen, unless the
      // loops are done (or a pass had no frame), when the last one stays.
      if (framesInPass_ == 0 || (passes_ > 0 && pass_ + 1 >= passes_) ||
          !source_.seek(blocksStart_)) {
        ended_ = true;
        return false;
      }
      ++pass_;
      framesInPass_ = 0;
      screen_.clear();
      found = to_next_image();
      if (!found) {
        ended_ = true;
        return false;
      }
    } else {
      screen_.dispose();
    }
    compose(false);
    return true;
  }

  // The status of the frame that failed, else 0.
  ReadStatus status() const { return status_; }

 private:
  // Reads blocks up to the next image descriptor (keeping the graphic
  // control that comes before it); false at the end of the pass: the end of
  // the file, the trailer, or more stray bytes than the still reader takes.
  bool to_next_image() {
    control_ = {};
    int stray = 0;
    for (;;) {
      const int byte = source_.get_byte();
      if (byte < 0 || byte == 0x3B) return false;
      if (byte == 0x21) {
        ExtensionFacts facts = read_extension_facts(source_);
        if (facts.control) control_ = facts.gce;
        stray = 0;
      } else if (byte == 0x2C) {
        return true;
      } else if (++stray > kMaxStrayBytes) {
        return false;
      }
    }
  }

  // Reads the image descriptor and its colour table and composes the frame.
  // A frame that fails ends the animation once it is shown.
  ReadStatus compose(bool first) {
    ReadStatus status = compose_frame(first);
    ++framesInPass_;
    if (status != ReadStatus::ok) {
      if (status_ == ReadStatus::ok) status_ = status;
      ended_ = true;
    }
    return status;
  }

  ReadStatus compose_frame(bool first) {
    ImageInfo& info = imageInfo;
    uint8_t d[9];
    if (source_.read(d, 9) != 9) return ReadStatus::error_reading;
    FrameLayout frame;
    frame.left = get16(d);
    frame.top = get16(d + 2);
    frame.width = get16(d + 4);
    frame.height = get16(d + 6);
    frame.transparent = control_.transparent;
    frame.disposal = control_.disposal;
    const int cs = control_.delayCs < kMinDelayCs ? kShortDelayCs : control_.delayCs;
    delayMs_ = cs * 10;
    const bool own_table = (d[8] & 0x80) != 0;
    const int entries = own_table ? 1 << ((d[8] & 7) + 1) : 0;
    uint8_t table[768];
    if (own_table && !read_colours(source_, table, entries)) return ReadStatus::error_reading;
    // The palette in use: the global table, else the first frame's own.
    if (first && pass_ == 0 && !hasGlobal_ && own_table) {
      std::memcpy(info.palette.data(), table, size_t(entries) * 3);
      info.colors = int16_t(entries);
      info.bits = int16_t((d[8] & 7) + 1);
      info.background = info.globalBackground;
      info.hasPalette = 1;
    }
    const uint8_t* map = nullptr;
    uint8_t colour_map[256];
    if (own_table) {
      const bool own = info.hasPalette == 1;
      map_to_palette(table, entries, own ? info.palette.data() : info.globalPalette.data(),
                     own ? info.colors : info.globalColors, colour_map);
      map = colour_map;
    }
    screen_.begin(frame, map);
    const int min_code_size = source_.get_byte();
    if (min_code_size < 2 || min_code_size > 8) return ReadStatus::bad_symbol_size;
    FrameRows rows(screen_, frame.width, frame.height, (d[8] & 0x40) != 0, first);
    return decoder_.decode(source_, min_code_size, frame.width, rows);
  }

  ByteSource& source_;
  int64_t blocksStart_;
  int64_t passes_;  // passes to play; 0: until a key
  bool hasGlobal_;
  Compositor& screen_;
  FrameDecoder& decoder_;
  GraphicControl control_;
  int32_t pass_ = 0;
  int32_t framesInPass_ = 0;
  int32_t delayMs_ = kShortDelayCs * 10;
  bool ended_ = false;
  ReadStatus status_ = ReadStatus::ok;
};

// The logical screen's side: the file's, grown to take in the first frame
// (some files give a screen smaller than their images), at most kMaxSide.
int32_t screen_side(int16_t logical, int32_t first_edge) {
  return std::min(std::max<int32_t>(uint16_t(logical), first_edge), kMaxSide);
}

}  // namespace

AnimationScan scan_gif_animation(ByteSource& source) {
  AnimationScan scan;
  int stray = 0;
  for (;;) {
    const int byte = source.get_byte();
    if (byte < 0 || byte == 0x3B) break;
    if (byte == 0x21) {
      ExtensionFacts facts = read_extension_facts(source);
      if (facts.looping && scan.frames == 0) {
        scan.looping = true;
        scan.loops = facts.loops;
      }
      if (facts.control && facts.gce.disposal == 3) scan.restores = true;
      stray = 0;
    } else if (byte == 0x2C) {
      if (!scan.looping) break;
      uint8_t d[9];
      if (source.read(d, 9) != 9) break;
      if (scan.frames == 0) {
        scan.firstRight = get16(d) + get16(d + 4);
        scan.firstBottom = get16(d + 2) + get16(d + 6);
      }
      ++scan.frames;
      uint8_t table[768];
      if ((d[8] & 0x80) && !read_colours(source, table, 1 << ((d[8] & 7) + 1))) break;
      if (source.get_byte() < 0 || !skip_sub_blocks(source)) break;
      stray = 0;
    } else if (++stray > kMaxStrayBytes) {
      break;
    }
  }
  return scan;
}

Compositor::~Compositor() {
  platform::heap_free(row_);
}

bool Compositor::take_row() {
  row_ = static_cast<uint8_t*>(platform::heap_alloc(size_t(std::max<int32_t>(width_, 1))));
  return row_ != nullptr;
}

void Compositor::fill(const Area& area) {
  if (area.empty()) return;
  const int32_t n = area.x1 - area.x0;
  std::memset(row_, background_, size_t(n));
  for (int32_t y = area.y0; y < area.y1; ++y)
    store::store_put(row_, int16_t(n), y * width_ + area.x0);
}

void Compositor::copy_rows(const Area& area, int32_t from, int32_t to) {
  if (area.empty()) return;
  const int16_t n = int16_t(area.x1 - area.x0);
  for (int32_t y = area.y0; y < area.y1; ++y) {
    store::store_get(row_, n, (from + y) * width_ + area.x0);
    store::store_put(row_, n, (to + y) * width_ + area.x0);
  }
}

void Compositor::clear() {
  fill({0, width_, 0, height_});
  begun_ = false;
}

void Compositor::begin(const FrameLayout& frame, const uint8_t* map) {
  frame_ = frame;
  mapped_ = map != nullptr;
  if (mapped_) std::memcpy(map_, map, sizeof map_);
  area_.x0 = std::min(frame.left, width_);
  area_.x1 = std::min<int64_t>(int64_t(frame.left) + frame.width, width_);
  area_.y0 = std::min(frame.top, height_);
  area_.y1 = std::min<int64_t>(int64_t(frame.top) + frame.height, height_);
  if (frame.disposal == 3 && restores_) copy_rows(area_, 0, height_);
  begun_ = true;
}

void Compositor::put_row(int32_t row, const uint8_t* pixels) {
  if (!begun_ || row < 0 || row >= frame_.height || area_.empty()) return;
  const int32_t y = frame_.top + row;
  if (y < area_.y0 || y >= area_.y1) return;
  const int32_t n = area_.x1 - area_.x0;
  const int32_t offset = y * width_ + area_.x0;
  if (frame_.transparent >= 0) store::store_get(row_, int16_t(n), offset);
  for (int32_t x = 0; x < n; ++x) {
    const uint8_t p = pixels[x];
    if (p == frame_.transparent) continue;
    row_[x] = mapped_ ? map_[p] : p;
  }
  store::store_put(row_, int16_t(n), offset);
}

void Compositor::dispose() {
  if (!begun_) return;
  if (frame_.disposal == 2) fill(area_);
  if (frame_.disposal == 3 && restores_) copy_rows(area_, height_, 0);
  begun_ = false;
}

void map_to_palette(const uint8_t* local, int count, const uint8_t* in_use, int in_use_count,
                    uint8_t map[256]) {
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(i);
  count = std::clamp(count, 0, 256);
  in_use_count = std::clamp(in_use_count, 0, 256);
  for (int i = 0; i < count; ++i) {
    const uint8_t* c = local + i * 3;
    if (i < in_use_count && std::memcmp(c, in_use + i * 3, 3) == 0) continue;
    int best = -1;
    int32_t best_distance = 0;
    for (int j = 0; j < in_use_count; ++j) {
      const uint8_t* u = in_use + j * 3;
      const int32_t dr = c[0] - u[0], dg = c[1] - u[1], db = c[2] - u[2];
      const int32_t distance = dr * dr + dg * dg + db * db;
      if (best < 0 || distance < best_distance) {
        best = j;
        best_distance = distance;
      }
    }
    if (best >= 0) map[i] = uint8_t(best);
  }
}

ReadStatus play_gif_animation(ByteSource& source, int64_t blocks_start, const AnimationScan& scan,
                              bool has_global, int16_t showSeconds, LzwTablesPlace& tables) {
  ImageInfo& info = imageInfo;
  if (!source.seek(blocks_start)) return ReadStatus::error_reading;
  input::set_context(input::ScreenContext::decoding);
  const int32_t width = screen_side(info.logicalWidth, scan.firstRight);
  const int32_t height = screen_side(info.logicalHeight, scan.firstBottom);
  info.left = 0;
  info.top = 0;
  info.width = int16_t(width);
  info.height = int16_t(height);
  info.flags = 0;
  info.hasPalette = 0;
  info.kind = ImageKind::gif;
  const int64_t bytes = int64_t(width) * height;
  info.totalBytes = int32_t(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max()));
  // A restoring animation keeps a second screen's rows behind the first:
  // the store is made for twice the rows, so every kind lays them out.
  const int64_t rows = scan.restores ? int64_t(height) * 2 : height;
  if (rows > kMaxSide || bytes * (scan.restores ? 2 : 1) > std::numeric_limits<int32_t>::max())
    return ReadStatus::insufficient_memory;
  info.height = int16_t(rows);
  const int made = store::store_create(int32_t(int64_t(width) * rows));
  info.height = int16_t(height);
  if (made != 0) return ReadStatus::insufficient_memory;
  // The working rows the viewer reads the store back through.
  uint8_t* rows_buffer =
      static_cast<uint8_t*>(platform::heap_alloc(size_t(std::max(width, 1)) * 10));
  if (!rows_buffer) return ReadStatus::insufficient_memory;

  ReadStatus status = ReadStatus::insufficient_memory;
  {
    Compositor screen(width, height, info.globalBackground, scan.restores);
    FrameDecoder decoder;
    const bool held = screen.take_row() && decoder.take_tables();
    tables = decoder.place();
    if (held) {
      reader_sink().image_start();
      GifAnimation animation(source, blocks_start, scan, has_global, screen, decoder);
      const bool shown = animation.first_frame();
      if (store::storeState.swapFailed) {
        status = ReadStatus::insufficient_memory;
      } else {
        if (shown) {
          input::set_context(input::ScreenContext::viewer);
          const bool own = info.hasPalette == 1;
          reader_sink().show_animation(own ? info.colors : info.globalColors,
                                       own ? info.palette.data() : info.globalPalette.data(),
                                       showSeconds, animation, rows_buffer);
        }
        status = animation.status();
        if (status == ReadStatus::ok && store::storeState.swapFailed)
          status = ReadStatus::error_reading;
      }
    }
  }
  platform::heap_free(rows_buffer);
  return status;
}

void ReaderSink::show_animation(int16_t count, const uint8_t* palette, int16_t showSeconds,
                                display::Frames& frames, uint8_t* rows) {
  const int32_t pass = frames.pass();
  do {
    show(count, palette, showSeconds, rows);
  } while (frames.next_frame() && frames.pass() == pass);
}

}  // namespace decode
