// The HEIF reader, through libheif: the primary image of a HEIC, HEIF or
// AVIF file, with the library's transformations (rotation, mirroring,
// cropping) applied, so the EXIF orientation inside is not applied again.
// Alpha is shown over black; 10- and 12-bit pictures are reduced to 8 bits;
// the colours go through the quantizer.
//
// The library decodes a picture whole, into its own memory: before it may,
// a block of the picture's size is taken from the program's heap and held
// while the picture is, so that the machine's memory bounds it.
#include <libheif/heif.h>

#include <cstring>
#include <new>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "platform/platform.h"
#include "store/store.h"

namespace decode {

// The reader's entries, registered in readers.cpp: HEIC and HEIF files,
// and AVIF files.
ReadStatus read_heif(std::string_view name, int16_t showSeconds);
ReadStatus read_heif_data(ByteSource& source, int16_t showSeconds);
ReadStatus read_avif(std::string_view name, int16_t showSeconds);
ReadStatus read_avif_data(ByteSource& source, int16_t showSeconds);
ReadStatus heif_decode_rows(ByteSource& source);

// One HEIF file being read.
struct HeifRead {
  ByteSource* source = nullptr;  // not owned
  int64_t position = 0;          // where the next read of the source starts
  int64_t size = 0;              // the source's size
  bool ended = false;            // the library wanted bytes past the end
  heif_context* context = nullptr;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  const uint8_t* pixels = nullptr;  // the decoded picture, interleaved
  int stride = 0;                   // bytes of one of its rows
  int32_t width = 0, height = 0;
  bool alpha = false;       // four bytes a pixel, the last alpha
  void* reserve = nullptr;  // the heap's share of the library's picture
  uint8_t* rgb = nullptr;   // one row as red, green, blue
  uint8_t* out = nullptr;   // one row of palette indices
};

namespace {

constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold

int64_t on_position(void* user) {
  return static_cast<HeifRead*>(user)->position;
}
int on_read(void* data, size_t size, void* user) {
  auto* h = static_cast<HeifRead*>(user);
  const size_t got = h->source->read(data, size);
  h->position += int64_t(got);
  if (got == size) return 0;
  h->ended = true;
  return -1;
}
int on_seek(int64_t position, void* user) {
  auto* h = static_cast<HeifRead*>(user);
  if (position < 0 || !h->source->seek(position)) return -1;
  h->position = position;
  return 0;
}
heif_reader_grow_status on_wait(int64_t target, void* user) {
  auto* h = static_cast<HeifRead*>(user);
  if (target <= h->size) return heif_reader_grow_status_size_reached;
  h->ended = true;
  return heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, on_position, on_read, on_seek, on_wait};

// The status of a library error.
ReadStatus failure(const HeifRead& h, const heif_error& error, bool header) {
  if (error.code == heif_error_Memory_allocation_error) return ReadStatus::insufficient_memory;
  if (h.ended || error.subcode == heif_suberror_End_of_data) return ReadStatus::unexpected_eof;
  return header ? ReadStatus::not_standard_type : ReadStatus::error_reading;
}

ReadStatus open_picture(ByteSource& source, HeifRead& h) {
  h.source = &source;
  h.size = source.size();
  if (h.size < 0) h.size = INT64_MAX;
  // A file whose first box is no file type of the family is none of ours.
  uint8_t start[12];
  const size_t got = source.read(start, sizeof start);
  if (got < sizeof start)
    return got == 0 ? ReadStatus::not_standard_type : ReadStatus::unexpected_eof;
  const heif_filetype_result type = heif_check_filetype(start, int(sizeof start));
  if (type == heif_filetype_no || type == heif_filetype_yes_unsupported || !source.seek(0))
    return ReadStatus::not_standard_type;
  h.context = heif_context_alloc();
  if (!h.context) return ReadStatus::insufficient_memory;
  heif_context_set_maximum_image_size_limit(h.context, kMaxDimension);
  heif_error error = heif_context_read_from_reader(h.context, &kReader, &h, nullptr);
  if (error.code != heif_error_Ok) return failure(h, error, true);
  error = heif_context_get_primary_image_handle(h.context, &h.handle);
  if (error.code != heif_error_Ok) return failure(h, error, true);
  const int width = heif_image_handle_get_width(h.handle);
  const int height = heif_image_handle_get_height(h.handle);
  if (width <= 0 || height <= 0) return ReadStatus::not_standard_type;
  if (width > kMaxDimension || height > kMaxDimension) return ReadStatus::insufficient_memory;
  h.alpha = heif_image_handle_has_alpha_channel(h.handle) != 0;
  h.reserve = platform::heap_alloc(size_t(width) * size_t(height) * (h.alpha ? 4 : 3));
  if (!h.reserve) return ReadStatus::insufficient_memory;

  heif_decoding_options* options = heif_decoding_options_alloc();
  if (!options) return ReadStatus::insufficient_memory;
  options->convert_hdr_to_8bit = 1;
  error = heif_decode_image(h.handle, &h.image, heif_colorspace_RGB,
                            h.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options);
  heif_decoding_options_free(options);
  if (error.code != heif_error_Ok) return failure(h, error, false);
  h.pixels = heif_image_get_plane_readonly(h.image, heif_channel_interleaved, &h.stride);
  h.width = heif_image_get_width(h.image, heif_channel_interleaved);
  h.height = heif_image_get_height(h.image, heif_channel_interleaved);
  const int bits = heif_image_get_bits_per_pixel(h.image, heif_channel_interleaved);
  if (!h.pixels || h.width <= 0 || h.height <= 0 || h.width > width || h.height > height ||
      bits != (h.alpha ? 32 : 24) || h.stride < h.width * (h.alpha ? 4 : 3))
    return ReadStatus::error_reading;
  h.rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(h.width) * 3));
  h.out = static_cast<uint8_t*>(platform::heap_alloc(size_t(h.width)));
  return h.rgb && h.out ? ReadStatus::ok : ReadStatus::insufficient_memory;
}

// Row `y` as red, green, blue, alpha over black.
void row_rgb(const HeifRead& h, int32_t y, uint8_t* rgb) {
  const uint8_t* p = h.pixels + size_t(y) * size_t(h.stride);
  if (!h.alpha) {
    std::memcpy(rgb, p, size_t(h.width) * 3);
    return;
  }
  for (int32_t x = 0; x < h.width; ++x, p += 4, rgb += 3)
    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t((p[c] * p[3] + 127) / 255);
}

void release(HeifRead* h) {
  if (!h) return;
  if (h->image) heif_image_release(h->image);
  if (h->handle) heif_image_handle_release(h->handle);
  if (h->context) heif_context_free(h->context);
  platform::heap_free(h->reserve);
  platform::heap_free(h->rgb);
  platform::heap_free(h->out);
  h->~HeifRead();
  platform::heap_free(h);
  decodeState.formatRecord = nullptr;
}

class TrueColour : public TrueColourRead {
 public:
  TrueColour(HeifRead& h, ByteSource& source, int16_t showSeconds)
      : h_(h), source_(source), showSeconds_(showSeconds) {}
  ReadStatus first_read(ColourCounter& counter) override {
    counter.start();
    for (int32_t y = 0; y < h_.height; ++y) {
      row_rgb(h_, y, h_.rgb);
      counter.count(h_.rgb, y + 1);
    }
    counter.end();
    return ReadStatus::ok;
  }
  ReadStatus rows() override { return decode_and_show(source_, showSeconds_); }

 private:
  HeifRead& h_;
  ByteSource& source_;
  int16_t showSeconds_;
};

ReadStatus read_data(ByteSource& source, int16_t showSeconds, ImageKind kind) {
  ImageInfo& info = imageInfo;
  void* block = platform::heap_alloc(sizeof(HeifRead));
  if (!block) return ReadStatus::insufficient_memory;
  auto* h = new (block) HeifRead;
  decodeState.formatRecord = h;
  ReadStatus status = open_picture(source, *h);
  if (status != ReadStatus::ok) {
    release(h);
    return status;
  }
  info.width = int16_t(h->width);
  info.height = int16_t(h->height);
  info.left = 0;
  info.top = 0;
  info.flags = 0;
  info.kind = kind;
  info.bits = 8;
  info.hasPalette = 1;
  // The library has turned the picture already.
  set_orientation(1);
  // An ICC profile the file carries (the library applies only its own
  // colour description).
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(h->handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(h->handle);
    if (size > 0 && size <= platform::heap_free_bytes() / 2)
      if (auto* profile = static_cast<uint8_t*>(platform::heap_alloc(size))) {
        if (heif_image_handle_get_raw_color_profile(h->handle, profile).code == heif_error_Ok)
          set_colour_profile(profile, size);
        platform::heap_free(profile);
      }
  }
  TrueColour read(*h, source, showSeconds);
  status = read_true_colour(h->width, read);
  release(h);
  return status;
}

}  // namespace

ReadStatus read_heif(std::string_view name, int16_t showSeconds) {
  return read_image_file(name, showSeconds, read_heif_data);
}
ReadStatus read_heif_data(ByteSource& source, int16_t showSeconds) {
  return read_data(source, showSeconds, ImageKind::heif);
}
ReadStatus read_avif(std::string_view name, int16_t showSeconds) {
  return read_image_file(name, showSeconds, read_avif_data);
}
ReadStatus read_avif_data(ByteSource& source, int16_t showSeconds) {
  return read_data(source, showSeconds, ImageKind::avif);
}

ReadStatus heif_decode_rows(ByteSource&) {
  auto* h = static_cast<HeifRead*>(decodeState.formatRecord);
  if (!h || !h->pixels || !decodeState.quantizer) return ReadStatus::not_standard_type;
  start_progress();
  report_progress();
  for (int32_t y = 0; y < h->height; ++y) {
    row_rgb(*h, y, h->rgb);
    map_true_colour_row(h->rgb, h->out);
    put_stored_row(h->out, y);
  }
  end_progress();
  return ReadStatus::ok;
}

}  // namespace decode
