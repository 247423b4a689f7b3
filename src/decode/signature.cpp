// Which reader a file's first bytes call for: a file named wrongly, or
// with no image extension at all, is read by what it holds. The format
// table tells each format's bytes.
#include "decode/decode.h"
#include "platform/platform.h"

namespace decode {

bool kind_has_signature(image::ImageKind kind) {
  return image::format_of(kind) != nullptr;
}

image::ImageKind kind_by_content(std::string_view head, image::ImageKind listed) {
  const image::ImageFormat* own = image::format_of(listed);
  if (own && own->matches(head)) return listed;
  for (const image::ImageFormat& format : image::kImageFormats)
    if (format.matches(head)) return format.kind;
  // No format's bytes: the listed reader reports its own status on screen;
  // the JPEG library's error leaves only an empty frame, so a file
  // named as a JPEG, as one with no kind at all, is no standard type.
  return listed == image::ImageKind::jpeg ? image::ImageKind::none : listed;
}

std::optional<image::ImageKind> kind_of_file(std::string_view name, image::ImageKind listed) {
  platform::File* file = platform::file_open(name, platform::FileMode::read, kSignatureBytes);
  if (!file) return std::nullopt;
  char buffer[kSignatureBytes];
  const size_t got = platform::file_read(file, buffer, sizeof buffer);
  platform::file_close(file);
  return kind_by_content(std::string_view(buffer, got), listed);
}

}  // namespace decode
