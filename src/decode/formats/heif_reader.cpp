// The HEIF reader, through libheif: the primary image of a HEIC, HEIF or
// AVIF file, with the library's transformations (rotation, mirroring,
// cropping) applied, so the EXIF orientation inside is not applied again.
// Alpha is shown over black; 10- and 12-bit pictures are reduced to 8 bits;
// the colours go through the quantizer.
//
// The library decodes a picture whole, into its own memory: before it may,
// a block of the picture's size is taken from the program's heap and held
// while the library holds the picture, so that the machine's memory bounds
// it. The decoded picture is then copied, as red, green, blue, into a work
// area beside the image store (conventional memory, or the swap directory's
// unnamed file, whose rows go back to the disk once given) and the
// library's copy and its block are given back.
//
// libheif is loaded the first time a file of the family is read (it pulls
// in the HEVC and AV1 decoders, which no other run should pay for); where
// it cannot be, each such file is one the reader cannot decode.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "platform/platform.h"
#include "store/store.h"

namespace decode {

namespace {

constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold
constexpr int32_t kBatchRows = 64;        // rows copied before they go back to the disk

// The functions of libheif the reader calls.
#define SKIMMO_HEIF_FUNCTIONS(F)                  \
  F(heif_check_filetype)                          \
  F(heif_context_alloc)                           \
  F(heif_context_free)                            \
  F(heif_context_get_primary_image_handle)        \
  F(heif_context_read_from_reader)                \
  F(heif_context_set_maximum_image_size_limit)    \
  F(heif_decode_image)                            \
  F(heif_decoding_options_alloc)                  \
  F(heif_decoding_options_free)                   \
  F(heif_image_get_bits_per_pixel)                \
  F(heif_image_get_height)                        \
  F(heif_image_get_plane_readonly)                \
  F(heif_image_get_width)                         \
  F(heif_image_handle_get_color_profile_type)     \
  F(heif_image_handle_get_height)                 \
  F(heif_image_handle_get_raw_color_profile)      \
  F(heif_image_handle_get_raw_color_profile_size) \
  F(heif_image_handle_get_width)                  \
  F(heif_image_handle_has_alpha_channel)          \
  F(heif_image_handle_release)                    \
  F(heif_image_release)
struct HeifFunctions {
  SKIMMO_LIBRARY_TABLE(SKIMMO_HEIF_FUNCTIONS)
};
#undef SKIMMO_HEIF_FUNCTIONS

// The library, loaded at the first file that needs it, for the rest of
// the run: the process's, not the virtual PC's, so no reset forgets it.
platform::LazyLibrary<HeifFunctions> heifLibrary{SKIMMO_LIBHEIF_SONAME};

// The file as the library reads it: through the source, a read at a time.
struct HeifInput {
  ByteSource* source = nullptr;  // not owned
  int64_t position = 0;          // where the next read of the source starts
  int64_t size = 0;              // the source's size
  bool ended = false;            // the library wanted bytes past the end
};

int64_t on_position(void* user) {
  return static_cast<HeifInput*>(user)->position;
}
int on_read(void* data, size_t size, void* user) {
  auto* in = static_cast<HeifInput*>(user);
  const size_t got = in->source->read(data, size);
  in->position += int64_t(got);
  if (got == size) return 0;
  in->ended = true;
  return -1;
}
int on_seek(int64_t position, void* user) {
  auto* in = static_cast<HeifInput*>(user);
  if (position < 0 || !in->source->seek(position)) return -1;
  in->position = position;
  return 0;
}
heif_reader_grow_status on_wait(int64_t target, void* user) {
  auto* in = static_cast<HeifInput*>(user);
  if (target <= in->size) return heif_reader_grow_status_size_reached;
  in->ended = true;
  return heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, on_position, on_read, on_seek, on_wait};

// The reader of one file: the picture decoded and held at its header, then
// its rows given from the work area, once or twice.
class HeifReader final : public ImageReader {
 public:
  explicit HeifReader(ImageKind kind) : kind_(kind) {}
  ~HeifReader() override;
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource&, ImageHeader&) override {
    return picture_.bytes ? ReadStatus::ok : ReadStatus::error_reading;
  }

 private:
  ReadStatus failure(const heif_error& error, bool header) const;
  ReadStatus decode(ByteSource& source);
  ReadStatus keep_picture();
  void take_profile(ImageHeader& header);
  void release_library();

  ImageKind kind_;
  const HeifFunctions* lib_ = nullptr;  // the library's functions, once loaded
  HeifInput input_;
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
  heif_image* image_ = nullptr;
  const uint8_t* pixels_ = nullptr;  // the library's decoded picture, interleaved
  int stride_ = 0;                   // bytes of one of its rows
  bool alpha_ = false;               // four bytes a pixel, the last alpha
  void* reserve_ = nullptr;          // the heap's share of the library's picture
  int32_t width_ = 0, height_ = 0;
  store::WorkArea picture_;     // red, green, blue, top row first
  uint8_t* profile_ = nullptr;  // the file's ICC profile, from the heap
};

HeifReader::~HeifReader() {
  release_library();
  store::work_area_release(&picture_);
  platform::heap_free(profile_);
}

void HeifReader::release_library() {
  // Nothing of the library is held before it is loaded.
  if (image_) lib_->heif_image_release(image_);
  if (handle_) lib_->heif_image_handle_release(handle_);
  if (context_) lib_->heif_context_free(context_);
  platform::heap_free(reserve_);
  image_ = nullptr;
  handle_ = nullptr;
  context_ = nullptr;
  reserve_ = nullptr;
  pixels_ = nullptr;
}

// The status of a library error.
ReadStatus HeifReader::failure(const heif_error& error, bool header) const {
  if (error.code == heif_error_Memory_allocation_error) return ReadStatus::insufficient_memory;
  if (input_.ended || error.subcode == heif_suberror_End_of_data) return ReadStatus::unexpected_eof;
  return header ? ReadStatus::not_standard_type : ReadStatus::error_reading;
}

// The primary image decoded by the library, in its memory.
ReadStatus HeifReader::decode(ByteSource& source) {
  // Without the library no file of the family can be decoded (loaded
  // before its calls are quietened, so that a failure is told).
  lib_ = heifLibrary.functions();
  if (!lib_) return ReadStatus::not_standard_type;
  input_.source = &source;
  input_.size = source.size();
  if (input_.size < 0) input_.size = INT64_MAX;
  // A file whose first box is no file type of the family is none of ours.
  uint8_t start[12];
  const size_t got = source.read(start, sizeof start);
  if (got < sizeof start)
    return got == 0 ? ReadStatus::not_standard_type : ReadStatus::unexpected_eof;
  const heif_filetype_result type = lib_->heif_check_filetype(start, int(sizeof start));
  if (type == heif_filetype_no || type == heif_filetype_yes_unsupported || !source.seek(0))
    return ReadStatus::not_standard_type;
  const QuietLibrary quiet;
  context_ = lib_->heif_context_alloc();
  if (!context_) return ReadStatus::insufficient_memory;
  lib_->heif_context_set_maximum_image_size_limit(context_, kMaxDimension);
  heif_error error = lib_->heif_context_read_from_reader(context_, &kReader, &input_, nullptr);
  if (error.code != heif_error_Ok) return failure(error, true);
  error = lib_->heif_context_get_primary_image_handle(context_, &handle_);
  if (error.code != heif_error_Ok) return failure(error, true);
  const int width = lib_->heif_image_handle_get_width(handle_);
  const int height = lib_->heif_image_handle_get_height(handle_);
  if (width <= 0 || height <= 0) return ReadStatus::not_standard_type;
  if (width > kMaxDimension || height > kMaxDimension) return ReadStatus::insufficient_memory;
  alpha_ = lib_->heif_image_handle_has_alpha_channel(handle_) != 0;
  reserve_ = platform::heap_alloc(size_t(width) * size_t(height) * (alpha_ ? 4 : 3));
  if (!reserve_) return ReadStatus::insufficient_memory;

  heif_decoding_options* options = lib_->heif_decoding_options_alloc();
  if (!options) return ReadStatus::insufficient_memory;
  options->convert_hdr_to_8bit = 1;
  error = lib_->heif_decode_image(
      handle_, &image_, heif_colorspace_RGB,
      alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
  lib_->heif_decoding_options_free(options);
  if (error.code != heif_error_Ok) return failure(error, false);
  pixels_ = lib_->heif_image_get_plane_readonly(image_, heif_channel_interleaved, &stride_);
  width_ = lib_->heif_image_get_width(image_, heif_channel_interleaved);
  height_ = lib_->heif_image_get_height(image_, heif_channel_interleaved);
  const int bits = lib_->heif_image_get_bits_per_pixel(image_, heif_channel_interleaved);
  if (!pixels_ || width_ <= 0 || height_ <= 0 || width_ > width || height_ > height ||
      bits != (alpha_ ? 32 : 24) || stride_ < width_ * (alpha_ ? 4 : 3))
    return ReadStatus::error_reading;
  return ReadStatus::ok;
}

// The library's picture copied into the work area as red, green, blue
// (alpha over black), the rows going back to the disk in batches when the
// area is the swap file's.
ReadStatus HeifReader::keep_picture() {
  const size_t row_bytes = size_t(width_) * 3;
  if (!store::work_area_create(&picture_, uint64_t(row_bytes) * uint64_t(height_)))
    return ReadStatus::insufficient_memory;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* p = pixels_ + size_t(y) * size_t(stride_);
    uint8_t* rgb = picture_.bytes + size_t(y) * row_bytes;
    if (!alpha_) {
      std::memcpy(rgb, p, row_bytes);
    } else {
      for (int32_t x = 0; x < width_; ++x, p += 4, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = uint8_t((p[c] * p[3] + 127) / 255);
    }
    if ((y + 1) % kBatchRows == 0 || y + 1 == height_) {
      const int32_t first = y / kBatchRows * kBatchRows;
      store::work_area_done_with(picture_, size_t(first) * row_bytes,
                                 size_t(y + 1 - first) * row_bytes);
    }
  }
  return ReadStatus::ok;
}

// An ICC profile the file carries (the library applies only its own
// colour description), kept for the pipeline.
void HeifReader::take_profile(ImageHeader& header) {
  const heif_color_profile_type type = lib_->heif_image_handle_get_color_profile_type(handle_);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
  const size_t size = lib_->heif_image_handle_get_raw_color_profile_size(handle_);
  if (size == 0 || size > platform::heap_free_bytes() / 2) return;
  profile_ = static_cast<uint8_t*>(platform::heap_alloc(size));
  if (!profile_) return;
  if (lib_->heif_image_handle_get_raw_color_profile(handle_, profile_).code != heif_error_Ok) {
    platform::heap_free(profile_);
    profile_ = nullptr;
    return;
  }
  header.profile = profile_;
  header.profileSize = size;
}

ReadStatus HeifReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  ReadStatus status = decode(source);
  if (status == ReadStatus::ok) status = keep_picture();
  if (status != ReadStatus::ok) {
    release_library();
    return status;
  }
  take_profile(header);
  release_library();
  header.picture(kind_, width_, height_, 8);
  header.trueColour = true;
  // The library has turned the picture already.
  header.orientation = 1;
  return ReadStatus::ok;
}

ReadStatus HeifReader::rows(ByteSource&, ImageHeader&, RowSink& rows) {
  if (!picture_.bytes) return ReadStatus::not_standard_type;
  const size_t row_bytes = size_t(width_) * 3;
  rows.begin();
  for (int32_t y = 0; y < height_; ++y) {
    // The rows before this one go back to the disk when the area is the swap file's.
    if (y > 0) store::work_area_done_with(picture_, size_t(y - 1) * row_bytes, row_bytes);
    rows.put(picture_.bytes + size_t(y) * row_bytes, y);
  }
  rows.end();
  return ReadStatus::ok;
}

}  // namespace

std::unique_ptr<ImageReader> make_heif_reader(const ReadOptions&) {
  return std::make_unique<HeifReader>(ImageKind::heif);
}

std::unique_ptr<ImageReader> make_avif_reader(const ReadOptions&) {
  return std::make_unique<HeifReader>(ImageKind::avif);
}

}  // namespace decode
