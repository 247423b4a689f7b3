// The readers, one registration line a format, in the format table's order;
// the compiler holds the list to the table.
#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"

namespace decode {

// The readers' makers, each defined in its reader's file.
std::unique_ptr<ImageReader> make_bmp_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_pcx_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_png_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_jpeg_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_webp_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_tiff_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_heif_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_avif_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_jxl_reader(const ReadOptions& options);

namespace {

// clang-format off
// kind             its reader
constexpr Reader kReaders[] = {
    {ImageKind::gif,  make_gif_reader},
    {ImageKind::bmp,  make_bmp_reader},
    {ImageKind::pcx,  make_pcx_reader},
    {ImageKind::jpeg, make_jpeg_reader},
    {ImageKind::png,  make_png_reader},
    {ImageKind::webp, make_webp_reader},
    {ImageKind::tiff, make_tiff_reader},
    {ImageKind::heif, make_heif_reader},
    {ImageKind::avif, make_avif_reader},
    {ImageKind::jxl,  make_jxl_reader},
};
// clang-format on

// Every row of the format table has its reader, in the same place.
constexpr bool every_format_has_its_reader() {
  if (std::size(kReaders) != image::kFormatCount) return false;
  for (size_t i = 0; i < image::kFormatCount; ++i)
    if (kReaders[i].kind != image::kImageFormats[i].kind) return false;
  return true;
}
static_assert(every_format_has_its_reader());

}  // namespace

const Reader* reader_of(ImageKind kind) {
  const auto index = image::format_index(kind);
  return index ? &kReaders[*index] : nullptr;
}

}  // namespace decode
