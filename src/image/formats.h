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
  jxl = 0x1000,
};

// The file list's bits beside the kinds: a directory, and the two marks an
// entry of any kind may carry.
inline constexpr uint32_t kDirectoryFlag = 0x10;
inline constexpr uint32_t kSelectedFlag = 0x20;
inline constexpr uint32_t kDeleteFlag = 0x40;

// What a file's first bytes tell: whether they are a format's.
namespace signature {
using Head = std::string_view;  // a file's first bytes, as many as the file has up to 136
constexpr bool at(Head head, size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}
// GIF: "GIF8", at the start or behind the 128-byte header a Macintosh gave it.
constexpr bool gif(Head h) {
  return at(h, 0, "GIF8") || at(h, 128, "GIF8");
}
constexpr bool bmp(Head h) {
  return at(h, 0, "BM");
}
// PCX: the maker byte, a known version and run-length encoding.
constexpr bool pcx(Head h) {
  if (h.size() < 3 || h[0] != 0x0A || h[2] != 1) return false;
  const char version = h[1];
  return version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
}
constexpr bool jpeg(Head h) {
  return at(h, 0, "\xFF\xD8\xFF");
}
constexpr bool png(Head h) {
  return at(h, 0, "\x89PNG\r\n\x1A\n");
}
constexpr bool webp(Head h) {
  return at(h, 0, "RIFF") && at(h, 8, "WEBP");
}
constexpr bool tiff(Head h) {
  return at(h, 0, std::string_view("II*\0", 4)) || at(h, 0, std::string_view("MM\0*", 4));
}
// HEIF and AVIF: a file-type box whose major brand is the family's.
constexpr bool brand(Head h, std::string_view brands) {
  for (size_t i = 0; i + 4 <= brands.size(); i += 4)
    if (at(h, 4, "ftyp") && at(h, 8, brands.substr(i, 4))) return true;
  return false;
}
constexpr bool heif(Head h) {
  return brand(h, "heicheixheimheishevchevxmif1msf1");
}
constexpr bool avif(Head h) {
  return brand(h, "avifavis");
}
// JPEG XL: a bare code stream, or the container's signature box.
constexpr bool jxl(Head h) {
  return at(h, 0, "\xFF\x0A") || at(h, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}
}  // namespace signature

struct ImageFormat {
  ImageKind kind;               // its bit in the type flags
  std::string_view name;        // as the screens name it
  std::string_view extensions;  // upper case, ";" between them; the file list scans the first
  bool (*matches)(std::string_view head);  // whether a file's first bytes are of this format
  std::string_view colourKey;              // the configuration key of its list colour
  uint8_t colour;                          // that colour's default attribute
  std::string_view mime;                   // its MIME types, ";" between them
  bool trueColour;                         // read as true colour, so quantized to 256 colours
};

// clang-format off
// kind              name    extensions  matches          colourKey    colour  mime                               trueColour
inline constexpr ImageFormat kImageFormats[] = {
    {ImageKind::gif,  "GIF",  "GIF",      signature::gif,  "GIF_TEXT",  0x0F, "image/gif",                        false},
    {ImageKind::bmp,  "BMP",  "BMP",      signature::bmp,  "BMP_TEXT",  0x0E, "image/bmp",                        false},
    {ImageKind::pcx,  "PCX",  "PCX",      signature::pcx,  "PCX_TEXT",  0x0A, "image/vnd.zbrush.pcx;image/x-pcx", false},
    {ImageKind::jpeg, "JPEG", "JPG;JPEG", signature::jpeg, "JPG_TEXT",  0x0D, "image/jpeg",                       true},
    {ImageKind::png,  "PNG",  "PNG",      signature::png,  "PNG_TEXT",  0x0B, "image/png",                        true},
    {ImageKind::webp, "WebP", "WEBP",     signature::webp, "WEBP_TEXT", 0x0C, "image/webp",                       true},
    {ImageKind::tiff, "TIFF", "TIF;TIFF", signature::tiff, "TIFF_TEXT", 0x03, "image/tiff",                       true},
    {ImageKind::heif, "HEIF", "HEIC;HEIF", signature::heif, "HEIF_TEXT", 0x05, "image/heic;image/heif",           true},
    {ImageKind::avif, "AVIF", "AVIF",     signature::avif, "AVIF_TEXT", 0x06, "image/avif",                       true},
    {ImageKind::jxl,  "JPEG XL", "JXL",   signature::jxl,  "JXL_TEXT",  0x02, "image/jxl",                        true},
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
