// The PNG reader, through libpng, row by row: palette images of 1 to 8 bits
// with their own palette, grey of 1 to 8 bits as a grey ramp (16 bits
// reduced to 8), grey with alpha as grey over black, and true colour (with
// or without alpha, over black) through the quantizer. Interlaced files are
// put together whole, pass by pass, in a work area beside the image store
// (conventional memory, or the swap directory's unnamed file when it does
// not fit there) before their rows are stored.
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

// What one decoded pixel is, after the library's transformations.
enum class PngPixels : uint8_t {
  index,      // one byte: a palette index or a grey level
  greyAlpha,  // grey and alpha
  rgb,        // red, green, blue
  rgba,       // red, green, blue and alpha
};

// Everything libpng works on for one read of a file: plain C records and
// heap blocks only, since the library's error exit jumps over code that
// holds this. Zero-filled for each read.
struct PngRead {
  png_structp png;        // the library's read record
  png_infop pinfo;        // its information record
  ByteSource* source;     // where the bytes come from (not owned)
  bool headerRead;        // png_read_info finished: the file is a PNG
  bool ended;             // the data ran out before the library had what it needed
  PngPixels pixels;       // what a decoded pixel is
  int fileDepth;          // the file's bits per sample, before the library's transformations
  size_t rowBytes;        // bytes of one decoded row
  int32_t width;          // pixels of a row
  int32_t height;         // rows of the image
  bool interlaced;        // the library puts the image together whole
  uint8_t* row;           // one decoded row (rowBytes)
  store::WorkArea image;  // the whole decoded image of an interlaced file
  uint8_t* passRow;       // the row of it that the library combines a pass into
  uint8_t* rgb;           // one row as red, green, blue (true colour)
  uint8_t* out;           // one row of converted pixels (grey with alpha over black)
};

bool true_colour(const PngRead* job) {
  return job->pixels == PngPixels::rgb || job->pixels == PngPixels::rgba;
}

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
  job->width = int32_t(width);
  job->height = int32_t(height);
  if (!png_step(job, choose_transforms)) return failure(job);
  job->row = static_cast<uint8_t*>(platform::heap_alloc(job->rowBytes));
  // True colour goes out as red, green, blue, which the pipeline maps into a
  // row of its own; every other kind holds the row of converted pixels, used
  // or not, so that a read needs the same memory whatever its pixels.
  const bool colour = true_colour(job);
  if (colour)
    job->rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(width) * 3));
  else
    job->out = static_cast<uint8_t*>(platform::heap_alloc(size_t(width)));
  if (!job->row || (colour ? !job->rgb : !job->out)) return ReadStatus::insufficient_memory;
  return ReadStatus::ok;
}

void png_close(PngRead* job) {
  if (job->png) png_destroy_read_struct(&job->png, job->pinfo ? &job->pinfo : nullptr, nullptr);
  platform::heap_free(job->row);
  store::work_area_release(&job->image);
  platform::heap_free(job->rgb);
  platform::heap_free(job->out);
  job->png = nullptr;
  job->pinfo = nullptr;
  job->row = job->rgb = job->out = job->passRow = nullptr;
}

// The seven passes of an interlaced file into its work area, as the
// library's whole-image read makes them (every row of the image in each
// pass; the library fills in the pixels of the pass). Rows already passed
// go back to the disk in batches when the area lies in the swap file; a
// Ctrl-Break is looked for on every row. Its status: 0, or what stopped it
// (a cut file keeps what its passes gave).
ReadStatus assemble_interlaced(PngRead* job) {
  constexpr int32_t kPasses = 7, kBatchRows = 64;
  const size_t row_bytes = job->rowBytes;
  if (!store::work_area_create(&job->image, uint64_t(job->height) * row_bytes))
    return ReadStatus::insufficient_memory;
  for (int32_t pass = 0; pass < kPasses; ++pass) {
    for (int32_t y = 0; y < job->height; ++y) {
      platform::poll_interrupt();
      job->passRow = job->image.bytes + size_t(y) * row_bytes;
      if (!png_step(job, [](PngRead* j) { png_read_row(j->png, j->passRow, nullptr); }))
        return failure(job);
      if ((y + 1) % kBatchRows == 0 || y + 1 == job->height) {
        const int32_t first = y / kBatchRows * kBatchRows;
        store::work_area_done_with(job->image, size_t(first) * row_bytes,
                                   size_t(y + 1 - first) * row_bytes);
      }
    }
  }
  return ReadStatus::ok;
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
    *status = assemble_interlaced(job);
    if (*status != ReadStatus::ok && *status != ReadStatus::unexpected_eof) return nullptr;
  }
  if (!job->image.bytes) return nullptr;
  // The rows read back one by one; those behind go back to the disk.
  if (y > 0) store::work_area_done_with(job->image, size_t(y - 1) * job->rowBytes, job->rowBytes);
  return job->image.bytes + size_t(y) * job->rowBytes;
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

// The reader of one file. Its library records live as long as it does; a
// second read of the rows opens the file afresh from its start.
class PngReader final : public ImageReader {
 public:
  PngReader() = default;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() override;
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource& source, ImageHeader& header) override;

 private:
  // The embedded colour profile of the records held now, when there is one.
  void take_profile(ImageHeader& header) const;

  PngRead* job_ = nullptr;  // a block of the program's heap, zero-filled
};

PngReader::~PngReader() {
  if (!job_) return;
  png_close(job_);
  platform::heap_free(job_);
}

void PngReader::take_profile(ImageHeader& header) const {
  png_charp profile_name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  header.profile = nullptr;
  header.profileSize = 0;
  if (png_get_iCCP(job_->png, job_->pinfo, &profile_name, &compression, &profile, &profile_size)) {
    header.profile = profile;
    header.profileSize = profile_size;
  }
}

ReadStatus PngReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  ImageInfo& info = header.info;
  job_ = static_cast<PngRead*>(platform::heap_calloc(1, sizeof(PngRead)));
  if (!job_) return ReadStatus::insufficient_memory;
  ReadStatus status = png_open(job_, source);
  if (status != ReadStatus::ok) return status;
  // The EXIF block's orientation, when it comes before the pixels.
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(job_->png, job_->pinfo, &exif_size, &exif) && exif)
    if (const int value = exif_orientation(exif, exif_size); value != 0) header.orientation = value;
  take_profile(header);
  header.trueColour = true_colour(job_);
  header.picture(
      ImageKind::png, job_->width, job_->height,
      header.trueColour || job_->pixels == PngPixels::greyAlpha ? 8 : std::min(8, job_->fileDepth));
  if (job_->pixels == PngPixels::index) {
    index_palette(job_, info);
  } else if (job_->pixels == PngPixels::greyAlpha) {
    info.colors = 256;
    for (int i = 0; i < 256; ++i) std::memset(&info.palette[size_t(i) * 3], i, 3);
  }
  return ReadStatus::ok;
}

// Every row once as the file stores it: indices or grey levels, or red,
// green, blue for true colour. A cut interlaced file gives every row of
// what its passes held; a cut plain one the rows before the cut.
ReadStatus PngReader::rows(ByteSource&, ImageHeader&, RowSink& rows) {
  PngRead* job = job_;
  const bool colour = true_colour(job);
  const int32_t width = job->width;
  rows.begin();
  ReadStatus status = ReadStatus::ok;
  for (int32_t y = 0; y < job->height; ++y) {
    const uint8_t* p = next_row(job, y, &status);
    if (!p) break;
    if (colour) {
      to_rgb(job, p, job->rgb, width);
      p = job->rgb;
    } else if (job->pixels == PngPixels::greyAlpha) {
      for (int32_t x = 0; x < width; ++x) job->out[x] = over_black(p[x * 2], p[x * 2 + 1]);
      p = job->out;
    }
    rows.put(p, y);
    if (status != ReadStatus::ok && !job->interlaced) break;
  }
  if (status == ReadStatus::ok) rows.end();
  return status;
}

// The library's records made afresh, the file read again from its start.
ReadStatus PngReader::again(ByteSource& source, ImageHeader& header) {
  png_close(job_);
  header.profile = nullptr;
  header.profileSize = 0;
  if (!source.seek(0)) return ReadStatus::error_reading;
  const ReadStatus status = png_open(job_, source);
  if (status == ReadStatus::ok) take_profile(header);
  return status;
}

}  // namespace

std::unique_ptr<ImageReader> make_png_reader(const ReadOptions&) {
  return std::make_unique<PngReader>();
}

ReadStatus read_png(std::string_view name, int16_t showSeconds) {
  return read_image(ImageKind::png, name, showSeconds);
}

}  // namespace decode
