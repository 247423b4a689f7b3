// The readers, one registration line a format, in the format table's order;
// the compiler holds the list to the table.
#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"

namespace decode {

// The entries of the readers whose public header names none of them.
std::unique_ptr<ImageReader> make_bmp_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_pcx_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_png_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_jpeg_reader(const ReadOptions& options);
ReadStatus read_webp(std::string_view name, int16_t showSeconds);
ReadStatus read_webp_data(ByteSource& source, int16_t showSeconds);
ReadStatus webp_decode_rows(ByteSource& source);
ReadStatus read_tiff(std::string_view name, int16_t showSeconds);
ReadStatus read_tiff_data(ByteSource& source, int16_t showSeconds);
ReadStatus tiff_decode_rows(ByteSource& source);
std::unique_ptr<ImageReader> make_heif_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_avif_reader(const ReadOptions& options);
std::unique_ptr<ImageReader> make_jxl_reader(const ReadOptions& options);

namespace {

// clang-format off
// kind             make     read_file   read_source       decode_rows
constexpr Reader kReaders[] = {
    {ImageKind::gif,  make_gif_reader, nullptr, nullptr, nullptr},
    {ImageKind::bmp,  make_bmp_reader, nullptr, nullptr, nullptr},
    {ImageKind::pcx,  make_pcx_reader, nullptr, nullptr, nullptr},
    {ImageKind::jpeg, make_jpeg_reader, nullptr, nullptr, nullptr},
    {ImageKind::png,  make_png_reader, nullptr, nullptr, nullptr},
    {ImageKind::webp, nullptr, read_webp,  read_webp_data,   webp_decode_rows},
    {ImageKind::tiff, nullptr, read_tiff,  read_tiff_data,   tiff_decode_rows},
    {ImageKind::heif, make_heif_reader, nullptr, nullptr, nullptr},
    {ImageKind::avif, make_avif_reader, nullptr, nullptr, nullptr},
    {ImageKind::jxl,  make_jxl_reader, nullptr, nullptr, nullptr},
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
