// Which reader a file's first bytes call for: a file named wrongly, or
// with no image extension at all, is read by what it holds.
#include <array>

#include "decode/decode.h"
#include "platform/platform.h"

namespace decode {

namespace {

using Head = std::string_view;  // the first bytes of a file, kSignatureBytes at most

bool at(Head head, size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

// GIF: "GIF8", at the start or behind the 128-byte header a Macintosh gave it.
bool gif_head(Head h) {
  return at(h, 0, "GIF8") || at(h, 128, "GIF8");
}
bool bmp_head(Head h) {
  return at(h, 0, "BM");
}
// PCX: the maker byte, a known version and run-length encoding.
bool pcx_head(Head h) {
  if (h.size() < 3 || h[0] != 0x0A || h[2] != 1) return false;
  const char version = h[1];
  return version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
}
bool jpeg_head(Head h) {
  return at(h, 0, "\xFF\xD8\xFF");
}
bool png_head(Head h) {
  return at(h, 0, "\x89PNG\r\n\x1A\n");
}
bool webp_head(Head h) {
  return at(h, 0, "RIFF") && at(h, 8, "WEBP");
}

// The kinds a file's content can name: {type flag, test of its first bytes}.
// A new kind is a row.
struct Signature {
  ImageKind kind;         // the reader's kind (the file list's type bit)
  bool (*matches)(Head);  // true when the first bytes are this kind's
};
constexpr std::array<Signature, 6> kSignatures = {{
    {ImageKind::gif, gif_head},
    {ImageKind::bmp, bmp_head},
    {ImageKind::pcx, pcx_head},
    {ImageKind::jpeg, jpeg_head},
    {ImageKind::png, png_head},
    {ImageKind::webp, webp_head},
}};

const Signature* row_of(ImageKind kind) {
  for (const Signature& s : kSignatures)
    if (s.kind == kind) return &s;
  return nullptr;
}

}  // namespace

bool kind_has_signature(ImageKind kind) {
  return row_of(kind) != nullptr;
}

ImageKind kind_by_content(std::string_view head, ImageKind listed) {
  const Signature* own = row_of(listed);
  if (own && own->matches(head)) return listed;
  for (const Signature& s : kSignatures)
    if (s.matches(head)) return s.kind;
  // No kind's bytes: the listed reader reports its own status on screen;
  // the JPEG library's error leaves only an empty frame, so a file
  // named as a JPEG, as one with no kind at all, is no standard type.
  return listed == ImageKind::jpeg ? ImageKind::none : listed;
}

std::optional<ImageKind> kind_of_file(std::string_view name, ImageKind listed) {
  platform::File* file = platform::file_open(name, platform::FileMode::read, kSignatureBytes);
  if (!file) return std::nullopt;
  char buffer[kSignatureBytes];
  const size_t got = platform::file_read(file, buffer, sizeof buffer);
  platform::file_close(file);
  return kind_by_content(std::string_view(buffer, got), listed);
}

}  // namespace decode
