#pragma once
// The image formats the program reads, one row each: everything that lists,
// colours, counts or sniffs formats reads this table, so that a format is
// added by a row here, its reader and its registration line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace image {

// ImageKind: a format's bit in the file list's type flags, one bit each.
// PNG, WebP and the later kinds take the type bits beyond the byte, since 10h to 40h are the
// list's directory and mark bits.
enum class ImageKind : uint16_t {
  none = 0,
  gif = 1,
  bmp = 2,
  pcx = 4,
  jpeg = 8,
  png = 0x80,
  webp = 0x100,
  tiff = 0x200,
  heif = 0x400,
  avif = 0x800,
};

// The file list's bits beside the kinds: a directory, and the two marks an
// entry of any kind may carry.
inline constexpr uint32_t kDirectoryFlag = 0x10;
inline constexpr uint32_t kSelectedFlag = 0x20;
inline constexpr uint32_t kDeleteFlag = 0x40;

struct ImageFormat {
  ImageKind kind;               // its bit in the type flags
  std::string_view name;        // as the screens name it
  std::string_view extensions;  // upper case, ";" between them; the file list scans the first
  std::string_view magic;       // the bytes its files begin with (a tool's sniffing)
  std::string_view colourKey;   // the configuration key of its list colour
  uint8_t colour;               // that colour's default attribute
  std::string_view mime;        // its MIME types, ";" between them
  bool trueColour;              // read as true colour, so quantized to 256 colours
};

// clang-format off
// kind              name    extensions  magic        colourKey    colour  mime                               trueColour
inline constexpr ImageFormat kImageFormats[] = {
    {ImageKind::gif,  "GIF",  "GIF",      "GIF8",      "GIF_TEXT",  0x0F, "image/gif",                        false},
    {ImageKind::bmp,  "BMP",  "BMP",      "BM",        "BMP_TEXT",  0x0E, "image/bmp",                        false},
    {ImageKind::pcx,  "PCX",  "PCX",      "\x0A",      "PCX_TEXT",  0x0A, "image/vnd.zbrush.pcx;image/x-pcx", false},
    {ImageKind::jpeg, "JPEG", "JPG;JPEG", "\xFF\xD8",  "JPG_TEXT",  0x0D, "image/jpeg",                       true},
    {ImageKind::png,  "PNG",  "PNG",      "\x89PNG",   "PNG_TEXT",  0x0B, "image/png",                        true},
    {ImageKind::webp, "WebP", "WEBP",     "RIFF",      "WEBP_TEXT", 0x0C, "image/webp",                       true},
    {ImageKind::tiff, "TIFF", "TIF;TIFF", "II*",       "TIFF_TEXT", 0x03, "image/tiff",                       true},
    {ImageKind::heif, "HEIF", "HEIC;HEIF", "",         "HEIF_TEXT", 0x05, "image/heic;image/heif",            true},
    {ImageKind::avif, "AVIF", "AVIF",     "",          "AVIF_TEXT", 0x06, "image/avif",                       true},
};
// clang-format on

// The extension the file list scans for: the first.
constexpr std::string_view list_extension(const ImageFormat& format) {
  return format.extensions.substr(0, format.extensions.find(';'));
}
// Whether `extension` (upper case, no dot) is one of the format's.
constexpr bool has_extension(const ImageFormat& format, std::string_view extension) {
  std::string_view rest = format.extensions;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    if (rest.substr(0, end) == extension) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}
inline constexpr size_t kFormatCount = std::size(kImageFormats);

// The row of a kind, or none.
constexpr const ImageFormat* format_of(ImageKind kind) {
  for (const ImageFormat& format : kImageFormats)
    if (format.kind == kind && kind != ImageKind::none) return &format;
  return nullptr;
}
// The index of a kind's row in the table, or none.
constexpr std::optional<size_t> format_index(ImageKind kind) {
  for (size_t i = 0; i < kFormatCount; ++i)
    if (kImageFormats[i].kind == kind && kind != ImageKind::none) return i;
  return std::nullopt;
}
// The index of the row whose kind's bit is exactly `type`, or none.
constexpr std::optional<size_t> format_index_of_type(uint32_t type) {
  for (size_t i = 0; i < kFormatCount; ++i)
    if (static_cast<uint32_t>(kImageFormats[i].kind) == type) return i;
  return std::nullopt;
}
// The kind a file-list entry shows: its type flags less the marks, when
// they are one kind's bit; none for a directory or anything else.
constexpr ImageKind kind_of_flags(uint32_t flags) {
  const auto index = format_index_of_type(flags & ~(kSelectedFlag | kDeleteFlag));
  return index ? kImageFormats[*index].kind : ImageKind::none;
}

// Every kind is one bit, none of them the list's own, and no two the same.
constexpr bool kinds_are_distinct_bits() {
  uint32_t seen = kDirectoryFlag | kSelectedFlag | kDeleteFlag;
  for (const ImageFormat& format : kImageFormats) {
    const auto bit = static_cast<uint32_t>(format.kind);
    if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
    seen |= bit;
  }
  return true;
}
static_assert(kinds_are_distinct_bits());

}  // namespace image
