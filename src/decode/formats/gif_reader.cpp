// The GIF reader: header and logical screen, the global colour table, and
// the block loop with its images and extension blocks (told to the reader
// sink). GIF data behind a 128-byte header is taken too.
#include <cstring>
#include <memory>
#include <string>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "decode/gif_animation.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace decode {

namespace {

// Bytes after which the block loop stops when none of them begins a block.
constexpr int kMaxStrayBytes = 5;

// Reads a colour table of `entries` into `palette`; false on a short read.
bool read_palette(ByteSource& source, std::array<uint8_t, 768>& palette, int entries) {
  return source.read(palette.data(), size_t(entries) * 3) == size_t(entries) * 3;
}

// Data sub-blocks up to the terminator or the end of the file; their bytes
// are kept in `text` when it is given.
void read_sub_blocks(ByteSource& source, std::string* text) {
  uint8_t block[256];
  for (;;) {
    int length = source.get_byte();
    if (length <= 0) return;
    size_t got = source.read(block, size_t(length));
    if (text) text->append(reinterpret_cast<const char*>(block), got);
    if (got < size_t(length)) return;
  }
}

// Reads `size` bytes of an extension's fixed part; false on a short read.
bool read_fixed(ByteSource& source, size_t size) {
  uint8_t part[16];
  return source.read(part, size) == size;
}

// One extension block, from its label to its terminator, told to the sink.
void read_extension(ByteSource& source, ReaderSink& sink) {
  ExtensionBlock block;
  std::string text;
  block.label = source.get_byte();
  switch (block.label) {
    case 0x01:
      block.complete = read_fixed(source, 13);
      if (block.complete) read_sub_blocks(source, &text);
      break;
    case 0xF9:
      block.complete = read_fixed(source, 6);
      break;
    case 0xFE:
      read_sub_blocks(source, &text);
      break;
    case 0xFF:
      block.complete = read_fixed(source, 12);
      if (block.complete) read_sub_blocks(source, nullptr);
      break;
    default:
      read_sub_blocks(source, nullptr);
      break;
  }
  block.text = text;
  sink.extension(block);
}

// A file without a global colour table: images without a local one are
// shown in a grey ramp over the table size the screen descriptor names,
// not in the colours of the file read before.
void default_global_palette(ImageInfo& info) {
  info.globalColors = int16_t(1 << info.globalBits);
  info.globalPalette.fill(0);
  for (int i = 0; i < info.globalColors; ++i) {
    uint8_t v = uint8_t(i * 255 / (info.globalColors - 1));
    std::memset(&info.globalPalette[size_t(i) * 3], v, 3);
  }
}

// The reader of one file: the screen descriptor and global colour table
// at the first header, then the block loop up to each image descriptor, the
// images' rows between; an animation plays from the first header.
class GifReaderOfFile final : public GifReader {
 public:
  explicit GifReaderOfFile(const ReadOptions& options) : showSeconds_(options.showSeconds) {}
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override {
    return gif_image_rows(source, header.info, rows, tables_);
  }
  bool more_images() const override { return true; }
  LzwTablesPlace tables_place() const override { return tables_; }

 private:
  // The header and the global colour table; ok, or why the file is no GIF.
  ReadStatus read_screen(ByteSource& source, ImageInfo& info);
  // The block loop up to the next image descriptor, whose values (and local
  // colour table) are taken; `header.ended` when the blocks end first.
  ReadStatus next_image(ByteSource& source, ImageHeader& header, ReaderSink& sink);

  int16_t showSeconds_;
  bool screenRead_ = false;
  bool hasGlobal_ = false;
  int64_t blocksStart_ = 0;  // the first block after the colour table
  LzwTablesPlace tables_ = LzwTablesPlace::none;
};

ReadStatus GifReaderOfFile::read_screen(ByteSource& source, ImageInfo& info) {
  uint8_t header[13];
  if (source.read(header, 13) != 13) return ReadStatus::error_reading;
  if (std::memcmp(header, "GIF", 3) != 0) {
    if (!source.seek(128) || source.read(header, 13) != 13) return ReadStatus::error_reading;
    if (std::memcmp(header, "GIF", 3) != 0) return ReadStatus::not_standard_type;
    info.macHeader = 1;
  }
  info.logicalWidth = int16_t(get16(header + 6));
  info.logicalHeight = int16_t(get16(header + 8));
  info.globalBits = int16_t((header[10] & 7) + 1);
  info.globalBackground = header[11];
  hasGlobal_ = (header[10] & 0x80) != 0;
  if (hasGlobal_) {
    info.globalColors = int16_t(1 << info.globalBits);
    if (!read_palette(source, info.globalPalette, info.globalColors))
      return ReadStatus::error_reading;
  } else {
    default_global_palette(info);
  }
  blocksStart_ =
      (info.macHeader ? 128 : 0) + 13 + (hasGlobal_ ? int64_t(info.globalColors) * 3 : 0);
  return ReadStatus::ok;
}

ReadStatus GifReaderOfFile::header(ByteSource& source, ImageHeader& header, ReaderSink& sink) {
  if (screenRead_) {
    // The check that follows each image in the block loop.
    if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
    return next_image(source, header, sink);
  }
  screenRead_ = true;
  ReadStatus status = read_screen(source, header.info);
  if (status != ReadStatus::ok) return status;
  // An animation plays on its own, when the sink takes animations; its
  // frames are the file's images, and none follows.
  if (sink.plays_animations()) {
    AnimationScan scan = scan_gif_animation(source);
    if (scan.plays()) {
      header.ended = true;
      return play_gif_animation(source, blocksStart_, scan, hasGlobal_, showSeconds_, tables_);
    }
    if (!source.seek(blocksStart_)) return ReadStatus::error_reading;
  }
  return next_image(source, header, sink);
}

ReadStatus GifReaderOfFile::next_image(ByteSource& source, ImageHeader& header, ReaderSink& sink) {
  ImageInfo& info = header.info;
  int stray = 0;
  for (;;) {
    int byte = source.get_byte();
    if (byte < 0) break;
    if (byte == 0x21) {
      read_extension(source, sink);
      stray = 0;
    } else if (byte == 0x2C) {
      uint8_t d[9];
      if (source.read(d, 9) != 9) return ReadStatus::error_reading;
      info.left = int16_t(get16(d));
      info.top = int16_t(get16(d + 2));
      info.width = int16_t(get16(d + 4));
      info.height = int16_t(get16(d + 6));
      info.flags = uint16_t(int16_t(int8_t(d[8])));
      info.hasPalette = 0;
      info.kind = ImageKind::gif;
      if (d[8] & 0x80) {
        info.bits = int16_t((d[8] & 7) + 1);
        info.background = info.globalBackground;
        info.colors = int16_t(1 << info.bits);
        if (!read_palette(source, info.palette, info.colors)) return ReadStatus::error_reading;
        info.hasPalette = 1;
      }
      return ReadStatus::ok;
    } else {
      ++stray;
    }
    if (stray > kMaxStrayBytes) break;
    if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
  }
  // The end of the file, or bytes that begin no block: no image follows.
  header.ended = true;
  return ReadStatus::ok;
}

}  // namespace

std::unique_ptr<ImageReader> make_gif_reader(const ReadOptions& options) {
  return std::make_unique<GifReaderOfFile>(options);
}

ReadStatus read_gif(std::string_view name, int16_t showSeconds) {
  return read_image(ImageKind::gif, name, showSeconds);
}

}  // namespace decode
