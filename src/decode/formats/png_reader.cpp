// The PNG reader, through libpng, row by row: palette images of 1 to 8 bits
// with their own palette, grey of 1 to 8 bits as a grey ramp (16 bits
// reduced to 8), grey with alpha as grey over black, and true colour (with
// or without alpha, over black) through the quantizer. Interlaced files are
// put together whole by the library before their rows are stored.
//
// libpng reports errors through a non-local exit. png_step is the one
// function that records the return point: every library call that may fail
// runs inside it, and the exit only ever crosses libpng's own frames and our
// C callbacks, none of which holds anything with a destructor. The
// library's memory comes from the program's heap, so the machine's memory
// limits hold for it as for every other block.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "platform/platform.h"
#include "store/store.h"

namespace decode {

namespace {

constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold

// What one decoded pixel is, after the library's transformations.
enum class PngPixels : uint8_t {
  index,      // one byte: a palette index or a grey level
  greyAlpha,  // grey and alpha
  rgb,        // red, green, blue
  rgba,       // red, green, blue and alpha
};

}  // namespace

// Everything libpng works on for one read of a file: plain C records and
// heap blocks only, since the library's error exit jumps over code that
// holds this. Zero-filled for each read.
struct PngRead {
  png_structp png;     // the library's read record
  png_infop pinfo;     // its information record
  ByteSource* source;  // where the bytes come from (not owned)
  bool headerRead;     // png_read_info finished: the file is a PNG
  bool ended;          // the data ran out before the library had what it needed
  PngPixels pixels;    // what a decoded pixel is
  int fileDepth;       // the file's bits per sample, before the library's transformations
  size_t rowBytes;     // bytes of one decoded row
  int32_t height;      // rows of the image
  bool interlaced;     // the library puts the image together whole
  uint8_t* row;        // one decoded row (rowBytes)
  uint8_t* image;      // the whole decoded image of an interlaced file
  png_bytep* rows;     // its row pointers
  uint8_t* rgb;        // one row as red, green, blue (true colour)
  uint8_t* out;        // one row of palette indices (converted pixels)
};

namespace {

[[noreturn]] void on_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

png_voidp on_alloc(png_structp, png_alloc_size_t size) {
  return platform::heap_alloc(size_t(size));
}
void on_free(png_structp, png_voidp block) {
  platform::heap_free(block);
}

void on_read(png_structp png, png_bytep data, size_t size) {
  auto* job = static_cast<PngRead*>(png_get_io_ptr(png));
  if (job->source->read(data, size) != size) {
    job->ended = true;
    png_error(png, "file ends early");
  }
}

// Runs one library call with the return point recorded; false when the
// library reported an error during it. Nothing here has a destructor.
bool png_step(PngRead* job, void (*step)(PngRead*)) {
  if (setjmp(png_jmpbuf(job->png)) != 0) return false;
  step(job);
  return true;
}

// The status of a failed step.
ReadStatus failure(const PngRead* job) {
  if (job->ended) return ReadStatus::unexpected_eof;
  return job->headerRead ? ReadStatus::error_reading : ReadStatus::not_standard_type;
}

// The library's transformations for the file's colour type: one byte a
// pixel where the image has at most 256 colours, 8-bit samples otherwise.
void choose_transforms(PngRead* job) {
  png_structp png = job->png;
  png_infop pinfo = job->pinfo;
  const int type = png_get_color_type(png, pinfo);
  const int depth = png_get_bit_depth(png, pinfo);
  job->fileDepth = depth;
  const bool transparency = png_get_valid(png, pinfo, PNG_INFO_tRNS) != 0;
  if (depth < 8) png_set_packing(png);
  if (depth == 16) png_set_scale_16(png);
  switch (type) {
    case PNG_COLOR_TYPE_PALETTE:
      job->pixels = PngPixels::index;
      break;
    case PNG_COLOR_TYPE_GRAY:
      // A 16-bit grey's transparent level has no 8-bit level of its own.
      if (transparency && depth == 16) {
        png_set_tRNS_to_alpha(png);
        job->pixels = PngPixels::greyAlpha;
      } else {
        job->pixels = PngPixels::index;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      job->pixels = PngPixels::greyAlpha;
      break;
    case PNG_COLOR_TYPE_RGB:
      if (transparency) png_set_tRNS_to_alpha(png);
      job->pixels = transparency ? PngPixels::rgba : PngPixels::rgb;
      break;
    default:
      job->pixels = PngPixels::rgba;
      break;
  }
  job->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, pinfo);
  job->rowBytes = png_get_rowbytes(png, pinfo);
}

// The palette of an image of one byte a pixel: the file's own palette (its
// transparent entries darkened as over black), or the grey ramp of the
// bit depth (its transparent level black).
void index_palette(PngRead* job, ImageInfo& info) {
  png_structp png = job->png;
  png_infop pinfo = job->pinfo;
  const int type = png_get_color_type(png, pinfo);
  const int depth = job->fileDepth == 16 ? 8 : job->fileDepth;
  png_bytep alpha = nullptr;
  int alphas = 0;
  png_color_16p grey_key = nullptr;
  if (png_get_valid(png, pinfo, PNG_INFO_tRNS))
    png_get_tRNS(png, pinfo, &alpha, &alphas, &grey_key);
  const int entries = 1 << depth;
  info.palette.fill(0);
  info.colors = int16_t(entries);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, pinfo, &colours, &count);
    for (int i = 0; i < count && i < entries; ++i) {
      const int a = alpha && i < alphas ? alpha[i] : 255;
      info.palette[size_t(i) * 3] = uint8_t((colours[i].red * a + 127) / 255);
      info.palette[size_t(i) * 3 + 1] = uint8_t((colours[i].green * a + 127) / 255);
      info.palette[size_t(i) * 3 + 2] = uint8_t((colours[i].blue * a + 127) / 255);
    }
    return;
  }
  for (int i = 0; i < entries; ++i)
    std::memset(&info.palette[size_t(i) * 3], i * 255 / (entries - 1), 3);
  if (grey_key && grey_key->gray < entries)
    std::memset(&info.palette[size_t(grey_key->gray) * 3], 0, 3);
}

// Opens the PNG for one read: the library's records, the header and the
// transformations. Its status: 0, or what stopped it.
ReadStatus png_open(PngRead* job, ByteSource& source) {
  std::memset(static_cast<void*>(job), 0, sizeof(PngRead));
  job->source = &source;
  job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, on_error, on_warning, job,
                                      on_alloc, on_free);
  if (!job->png) return ReadStatus::insufficient_memory;
  job->pinfo = png_create_info_struct(job->png);
  if (!job->pinfo) return ReadStatus::insufficient_memory;
  png_set_read_fn(job->png, job, on_read);
  // The program's own limit is the one that holds (and is reported as such).
  png_set_user_limits(job->png, 0x7FFFFFFF, 0x7FFFFFFF);
  if (!png_step(job, [](PngRead* j) { png_read_info(j->png, j->pinfo); })) return failure(job);
  job->headerRead = true;
  const png_uint_32 width = png_get_image_width(job->png, job->pinfo);
  const png_uint_32 height = png_get_image_height(job->png, job->pinfo);
  if (width > png_uint_32(kMaxDimension) || height > png_uint_32(kMaxDimension))
    return ReadStatus::insufficient_memory;
  job->height = int32_t(height);
  if (!png_step(job, choose_transforms)) return failure(job);
  job->row = static_cast<uint8_t*>(platform::heap_alloc(job->rowBytes));
  job->out = static_cast<uint8_t*>(platform::heap_alloc(size_t(width)));
  const bool colour = job->pixels == PngPixels::rgb || job->pixels == PngPixels::rgba;
  if (colour) job->rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(width) * 3));
  if (!job->row || !job->out || (colour && !job->rgb)) return ReadStatus::insufficient_memory;
  return ReadStatus::ok;
}

void png_close(PngRead* job) {
  if (job->png) png_destroy_read_struct(&job->png, job->pinfo ? &job->pinfo : nullptr, nullptr);
  platform::heap_free(job->row);
  platform::heap_free(job->image);
  platform::heap_free(job->rows);
  platform::heap_free(job->rgb);
  platform::heap_free(job->out);
  job->png = nullptr;
  job->pinfo = nullptr;
  job->row = job->image = job->rgb = job->out = nullptr;
  job->rows = nullptr;
}

// The decoded bytes of row `y` (rows come in order), or null after an
// error; `status` then says which. An interlaced file is decoded whole at
// its first row; a cut one keeps what its passes gave.
const uint8_t* next_row(PngRead* job, int32_t y, ReadStatus* status) {
  if (!job->interlaced) {
    if (!png_step(job, [](PngRead* j) { png_read_row(j->png, j->row, nullptr); })) {
      *status = failure(job);
      return nullptr;
    }
    return job->row;
  }
  if (y == 0) {
    job->image = static_cast<uint8_t*>(platform::heap_calloc(size_t(job->height), job->rowBytes));
    job->rows =
        static_cast<png_bytep*>(platform::heap_alloc(size_t(job->height) * sizeof(png_bytep)));
    if (!job->image || !job->rows) {
      *status = ReadStatus::insufficient_memory;
      return nullptr;
    }
    for (int32_t i = 0; i < job->height; ++i) job->rows[i] = job->image + size_t(i) * job->rowBytes;
    if (!png_step(job, [](PngRead* j) { png_read_image(j->png, j->rows); })) {
      *status = failure(job);
      if (*status != ReadStatus::unexpected_eof) return nullptr;
    }
  }
  return job->image ? job->rows[y] : nullptr;
}

inline uint8_t over_black(int value, int alpha) {
  return uint8_t((value * alpha + 127) / 255);
}

// A decoded row of colour pixels as red, green, blue over black.
void to_rgb(const PngRead* job, const uint8_t* p, uint8_t* rgb, int32_t width) {
  if (job->pixels == PngPixels::rgb) {
    std::memcpy(rgb, p, size_t(width) * 3);
    return;
  }
  for (int32_t x = 0; x < width; ++x, p += 4, rgb += 3) {
    rgb[0] = over_black(p[0], p[3]);
    rgb[1] = over_black(p[1], p[3]);
    rgb[2] = over_black(p[2], p[3]);
  }
}

void release_job(PngRead* job) {
  png_close(job);
  platform::heap_free(job);
  decodeState.pngRead = nullptr;
}

// An RGB or RGBA file through the quantizer.
class TrueColour : public TrueColourRead {
 public:
  TrueColour(PngRead* job, ByteSource& source, int16_t showSeconds)
      : job_(job), source_(source), showSeconds_(showSeconds) {}
  // The histogram, row by row; then the file again from its start for the
  // rows themselves.
  ReadStatus first_read(ColourCounter& counter) override {
    counter.start();
    for (int32_t y = 0; y < job_->height; ++y) {
      ReadStatus row_status = ReadStatus::ok;
      const uint8_t* p = next_row(job_, y, &row_status);
      if (!p) break;
      to_rgb(job_, p, job_->rgb, decodeState.orientation.storedWidth);
      counter.count(job_->rgb, y + 1);
      if (row_status != ReadStatus::ok) break;
    }
    counter.end();
    png_close(job_);
    return source_.seek(0) ? png_open(job_, source_) : ReadStatus::error_reading;
  }
  ReadStatus rows() override { return decode_and_show(source_, showSeconds_); }

 private:
  PngRead* job_;
  ByteSource& source_;
  int16_t showSeconds_;
};

}  // namespace

ReadStatus read_png(std::string_view name, int16_t showSeconds) {
  return read_image_file(name, showSeconds, read_png_data);
}

ReadStatus read_png_data(ByteSource& source, int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  auto* job = static_cast<PngRead*>(platform::heap_calloc(1, sizeof(PngRead)));
  if (!job) return ReadStatus::insufficient_memory;
  decodeState.pngRead = job;
  ReadStatus status = png_open(job, source);
  if (status != ReadStatus::ok) {
    release_job(job);
    return status;
  }
  info.width = int16_t(png_get_image_width(job->png, job->pinfo));
  info.height = int16_t(job->height);
  // The EXIF block's orientation, when it comes before the pixels.
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  int orientation = 1;
  if (png_get_eXIf_1(job->png, job->pinfo, &exif_size, &exif) && exif)
    if (const int value = exif_orientation(exif, exif_size); value != 0) orientation = value;
  set_orientation(orientation);
  // The embedded colour profile, when there is one.
  png_charp profile_name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  if (png_get_iCCP(job->png, job->pinfo, &profile_name, &compression, &profile, &profile_size))
    set_colour_profile(profile, profile_size);
  info.left = 0;
  info.top = 0;
  info.flags = 0;
  info.kind = ImageKind::png;
  info.hasPalette = 1;
  const bool colour = job->pixels == PngPixels::rgb || job->pixels == PngPixels::rgba;
  info.bits =
      int16_t(colour || job->pixels == PngPixels::greyAlpha ? 8 : std::min(8, job->fileDepth));
  if (job->pixels == PngPixels::index) {
    index_palette(job, info);
    if (png_get_color_type(job->png, job->pinfo) == PNG_COLOR_TYPE_PALETTE)
      palette_to_srgb(info.palette.data(), info.colors);
  } else if (job->pixels == PngPixels::greyAlpha) {
    info.colors = 256;
    for (int i = 0; i < 256; ++i) std::memset(&info.palette[size_t(i) * 3], i, 3);
  }
  if (!colour) {
    status = decode_and_show(source, showSeconds);
    release_job(job);
    return status;
  }

  TrueColour read(job, source, showSeconds);
  status = read_true_colour(decodeState.orientation.storedWidth, read);
  release_job(job);
  return status;
}

ReadStatus png_decode_rows() {
  PngRead* job = decodeState.pngRead;
  if (!job || !job->png) return ReadStatus::not_standard_type;
  const bool colour = job->pixels == PngPixels::rgb || job->pixels == PngPixels::rgba;
  if (colour && !decodeState.quantizer) return ReadStatus::not_standard_type;
  start_progress();
  report_progress();
  ReadStatus status = ReadStatus::ok;
  const int32_t width = decodeState.orientation.storedWidth;
  for (int32_t y = 0; y < job->height; ++y) {
    const uint8_t* p = next_row(job, y, &status);
    if (!p) break;
    if (colour) {
      to_rgb(job, p, job->rgb, width);
      map_true_colour_row(job->rgb, job->out);
      p = job->out;
    } else if (job->pixels == PngPixels::greyAlpha) {
      for (int32_t x = 0; x < width; ++x) job->out[x] = over_black(p[x * 2], p[x * 2 + 1]);
      p = job->out;
    }
    put_stored_row(p, y);
    if (status != ReadStatus::ok && !job->interlaced) break;
  }
  if (status == ReadStatus::ok) end_progress();
  return status;
}

}  // namespace decode
