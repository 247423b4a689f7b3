// The GIF reader: header and logical screen, the global colour table, and
// the block loop with its images and extension blocks (shown on information
// screens when file information is asked for). GIF data behind a 128-byte
// header is taken too.
#include <cstring>

#include "app/app.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace decode {

namespace {

// Bytes after which the block loop stops when none of them begins a block.
constexpr int kMaxStrayBytes = 5;

// Reads a colour table of `entries` into `palette`; false on a short read.
bool read_palette(ByteSource& source, std::array<uint8_t, 768>& palette, int entries) {
  return source.read(palette.data(), size_t(entries) * 3) == size_t(entries) * 3;
}

// Data sub-blocks up to the terminator or the end of the file; their text
// is written at the console cursor when `print` is set.
void read_sub_blocks(ByteSource& source, bool print) {
  uint8_t block[256];
  for (;;) {
    int length = source.get_byte();
    if (length <= 0) return;
    size_t got = source.read(block, size_t(length));
    if (print)
      for (size_t i = 0; i < got; ++i)
        platform::console_write(std::string_view(reinterpret_cast<char*>(block + i), 1));
    if (got < size_t(length)) return;
  }
}

// Reads `size` bytes of an extension's fixed part; false on a short read.
bool read_fixed(ByteSource& source, size_t size) {
  uint8_t part[16];
  return source.read(part, size) == size;
}

void write(bool shown, const char* text) {
  if (shown) platform::console_printf("%s", text);
}

// One extension block, from its label to its terminator.
void read_extension(ByteSource& source) {
  const bool shown = !app::settings.randomMode && app::settings.showFileInfo;
  if (shown) {
    platform::console_clear();
    platform::console_set_attribute(textui::color(textui::NORMAL_TEXT));
  }
  auto print_text = [&](const char* heading) {
    write(shown, heading);
    if (shown) platform::console_set_attribute(textui::color(textui::BRIGHT_TEXT));
    read_sub_blocks(source, shown);
  };
  int label = source.get_byte();
  switch (label) {
    case 0x01:
      if (read_fixed(source, 13))
        print_text("Image contains a plain text block:\n\r");
      else
        write(shown, "Error reading plain text block\n\r");
      break;
    case 0xF9:
      write(shown, read_fixed(source, 6) ? "Image contains a control block.  Skipping.\n\r"
                                         : "Error reading control block\n\r");
      break;
    case 0xFE:
      print_text("Image contains a comment block:\n\r");
      break;
    case 0xFF:
      if (read_fixed(source, 12)) {
        write(shown, "Image contains an application block.  Skipping.\n\r");
        read_sub_blocks(source, false);
      } else {
        write(shown, "Error reading application block\n\r");
      }
      break;
    default:
      write(shown, "Image contains a unrecognized extenstion block.  Skipping.\n\r");
      read_sub_blocks(source, false);
      break;
  }
  if (shown) {
    platform::console_printf("Press any key to continue");
    platform::console_set_attribute(uint8_t(textui::color(textui::NORMAL_TEXT) | 0x80));
    platform::console_printf("...");
    platform::console_set_attribute(textui::color(textui::NORMAL_TEXT));
    menu::wait_key();
  }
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

}  // namespace

int16_t read_gif(std::string_view name, int16_t showSeconds) {
  return read_image_file(name, showSeconds, read_gif_blocks);
}

int16_t read_gif_blocks(ByteSource& source, int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  uint8_t header[13];
  if (source.read(header, 13) != 13) return kErrorReading;
  if (std::memcmp(header, "GIF", 3) != 0) {
    if (!source.seek(128) || source.read(header, 13) != 13) return kErrorReading;
    if (std::memcmp(header, "GIF", 3) != 0) return kNotStandardType;
    info.macHeader = 1;
  }
  info.logicalWidth = int16_t(get16(header + 6));
  info.logicalHeight = int16_t(get16(header + 8));
  info.globalBits = int16_t((header[10] & 7) + 1);
  info.globalBackground = header[11];
  if (header[10] & 0x80) {
    info.globalColors = int16_t(1 << info.globalBits);
    if (!read_palette(source, info.globalPalette, info.globalColors)) return kErrorReading;
  } else {
    default_global_palette(info);
  }

  int16_t status = kReadOk;
  int stray = 0;
  for (;;) {
    int byte = source.get_byte();
    if (byte < 0) break;
    if (byte == 0x21) {
      read_extension(source);
      stray = 0;
    } else if (byte == 0x2C) {
      uint8_t d[9];
      if (source.read(d, 9) != 9) {
        status = kErrorReading;
        break;
      }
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
        if (!read_palette(source, info.palette, info.colors)) {
          status = kErrorReading;
          break;
        }
        info.hasPalette = 1;
      }
      status = decode_and_show(source, showSeconds);
      if (status != kReadOk) break;
      stray = 0;
    } else {
      ++stray;
    }
    if (stray > kMaxStrayBytes) {
      status = kReadOk;
      break;
    }
    if (!platform::heap_check()) app::fatal_exit(app::ExitCode::heap_corrupted);
  }
  return status;
}

}  // namespace decode
