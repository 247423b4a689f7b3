// The JPEG reader: the JPEG library decodes the file and quantizes it to at
// most 256 colours with Floyd-Steinberg dithering (one pass over a fixed
// colour cube, or two passes over a histogram of the image when the user
// asks for it); its rows of palette indices go to the pipeline one at a
// time and its colour map becomes the image's palette. Two kinds of file
// are decoded to red, green and blue instead, for the pipeline's own
// quantizer: a CMYK or YCCK file (the library quantizes only three
// components), converted with Adobe's inverted convention, and a file
// whose embedded ICC profile is one of RGB that is not sRGB, which the
// pipeline converts to sRGB first. With two passes such a file is decoded
// twice: first for the histogram, then for the rows.
//
// The library reports errors through an error exit that never returns. Ours
// writes the message and jumps back to library_step, the one function that
// records the recovery point: every library call runs inside it, so the
// jump only ever crosses the library's own frames and our C callbacks, none
// of which holds anything with a destructor. After a failed step the
// decompression ends at once and the reader answers library_error: the
// pipeline shows what was decoded (or an empty screen), and no read-status
// screen follows.
#include <lcms2.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// After <cstdio>: the library's header needs size_t and FILE declared.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/jpeg_memory.h"
#include "decode/formats/reader.h"
#include "platform/platform.h"

namespace decode {

namespace {

constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold
constexpr size_t kInputBytes = 4096;      // bytes handed to the library per read

// An embedded ICC profile comes in APP2 blocks that begin with this tag,
// the block's number (1 to 255) and the count of blocks.
constexpr uint8_t kIccTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t kIccHead = sizeof kIccTag + 2;
constexpr int kIccPieces = 255;

// The library's data source on one of our byte sources (the open image
// file, or memory for tests): it reads in blocks, and at the end of the
// data it warns and supplies an end-of-image marker, so that a file cut
// short is completed by the library instead of failing.
struct SourceManager {
  jpeg_source_mgr pub;         // the library's fields
  ByteSource* source;          // where the bytes come from (not owned)
  bool started;                // a byte was read already (an empty file is an error)
  JOCTET buffer[kInputBytes];  // the block the library reads from
};

// The error manager: the library's standard one and our recovery point.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};

// The pieces of an embedded ICC profile, as the APP2 blocks bring them (in
// any order), until the header is read.
struct IccPieces {
  uint8_t* data[kIccPieces + 1];  // piece n at [n], from the program's heap
  uint16_t size[kIccPieces + 1];  // its bytes
  int count;                      // pieces the blocks say there are; 0 before the first
  bool broken;                    // the blocks make no one profile: it is ignored
  bool closed;                    // the header is read: blocks read again are not kept
};

// Everything the library works on for one file, allocated from the
// program's heap and zero-filled. Only plain C records: the error exit may
// jump over code that holds this.
struct JpegRead {
  jpeg_decompress_struct cinfo;  // the decompression object
  ErrorManager errors;           // its error manager
  jpeg_progress_mgr progress;    // the progress monitor
  SourceManager input;           // the data source
  LibraryXms xms;                // the XMS block counting the library's arrays
  IccPieces icc;                 // the embedded profile's pieces while the header is read
  JSAMPARRAY row;                // the one output row, from the library's image pool
  JDIMENSION lines;              // rows the last read returned
  JDIMENSION width, height;      // the image's size as its header first said
  bool destroyed;                // jpeg_destroy_decompress was called
  bool quantizing;               // the library's own quantizing pass is shown on its screen
  bool monitorStarted;           // the progress monitor had its first call of the pass
  bool cmyk;                     // a CMYK or YCCK file, its rows made red, green, blue
  bool trueColour;               // rows of red, green, blue for the pipeline's quantizer
  bool counting;                 // the rows being read are the first of two passes
  uint8_t* rgb;                  // one CMYK row as red, green, blue
  uint8_t* profile;              // the embedded profile, joined, when it changes the colours
  size_t profileSize;
};

// The library's messages: the formatted text and a line end, on standard
// error, which is console output.
void output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  platform::stream_write(platform::std_err(), text);
  platform::stream_write(platform::std_err(), "\n");
}

// The error exit: a blank line, the library's message, then back to the
// recovery point of the step that failed. It never returns to the library.
[[noreturn]] void error_exit(j_common_ptr cinfo) {
  platform::stream_write(platform::std_err(), "\n");
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

// Runs one library call with the recovery point recorded; false when the
// library reported an error during it. Nothing here has a destructor.
bool library_step(JpegRead* job, void (*step)(JpegRead*)) {
  if (setjmp(job->errors.recovery) != 0) return false;
  step(job);
  return true;
}

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  auto* input = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t got = input->source->read(input->buffer, kInputBytes);
  if (got == 0) {
    if (!input->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    input->buffer[0] = 0xFF;
    input->buffer[1] = JPEG_EOI;
    got = 2;
  }
  input->started = true;
  input->pub.next_input_byte = input->buffer;
  input->pub.bytes_in_buffer = got;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > long(src->bytes_in_buffer)) {
    count -= long(src->bytes_in_buffer);
    fill_input_buffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

void term_source(j_decompress_ptr) {}

void use_source(JpegRead* job, ByteSource& source) {
  SourceManager& input = job->input;
  input.pub.init_source = init_source;
  input.pub.fill_input_buffer = fill_input_buffer;
  input.pub.skip_input_data = skip_input_data;
  input.pub.resync_to_restart = jpeg_resync_to_restart;
  input.pub.term_source = term_source;
  input.pub.bytes_in_buffer = 0;
  input.pub.next_input_byte = nullptr;
  input.source = &source;
  input.started = false;
  job->cinfo.src = &input.pub;
}

// `count` bytes of the data into `out`, through the library's source
// (ours never suspends: at the data's end it supplies an end-of-image marker).
void read_bytes(j_decompress_ptr cinfo, uint8_t* out, size_t count) {
  jpeg_source_mgr* src = cinfo->src;
  while (count > 0) {
    if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);
    const size_t n = std::min(count, src->bytes_in_buffer);
    std::memcpy(out, src->next_input_byte, n);
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
    out += n;
    count -= n;
  }
}

void drop_pieces(IccPieces& icc) {
  for (int n = 1; n <= kIccPieces; ++n) {
    platform::heap_free(icc.data[n]);
    icc.data[n] = nullptr;
    icc.size[n] = 0;
  }
}

// An APP2 block. A piece of an ICC profile is kept in the program's heap
// until the header is read; any other block is passed over. A piece that
// does not fit the others (a number beyond their count, a number seen
// before, another count), or that the heap cannot take, makes the profile
// broken, and the picture is shown as stored.
boolean read_app2(j_decompress_ptr cinfo) {
  auto* job = static_cast<JpegRead*>(cinfo->client_data);
  IccPieces& icc = job->icc;
  uint8_t length_bytes[2];
  read_bytes(cinfo, length_bytes, 2);
  size_t length = size_t(length_bytes[0]) << 8 | length_bytes[1];
  length = length > 2 ? length - 2 : 0;
  uint8_t head[kIccHead];
  if (!icc.closed && !icc.broken && length >= kIccHead) {
    read_bytes(cinfo, head, kIccHead);
    length -= kIccHead;
    if (std::memcmp(head, kIccTag, sizeof kIccTag) == 0) {
      const int number = head[sizeof kIccTag], count = head[sizeof kIccTag + 1];
      const bool fits = number >= 1 && number <= count && (icc.count == 0 || icc.count == count) &&
                        !icc.data[number];
      auto* piece =
          fits ? static_cast<uint8_t*>(platform::heap_alloc(std::max<size_t>(length, 1))) : nullptr;
      if (piece) {
        icc.count = count;
        icc.data[number] = piece;
        icc.size[number] = uint16_t(length);
        read_bytes(cinfo, piece, length);
        return TRUE;
      }
      icc.broken = true;
      drop_pieces(icc);
    }
  }
  (*cinfo->src->skip_input_data)(cinfo, long(length));
  return TRUE;
}

// The profile the pieces make, joined in their numbers' order, in the
// program's heap; none when they are broken or one is missing.
void join_pieces(JpegRead* job) {
  IccPieces& icc = job->icc;
  icc.closed = true;
  bool whole = !icc.broken && icc.count > 0;
  size_t total = 0;
  for (int n = 1; whole && n <= icc.count; ++n) {
    whole = icc.data[n] != nullptr;
    total += icc.size[n];
  }
  if (whole && total > 0) {
    job->profile = static_cast<uint8_t*>(platform::heap_alloc(total));
    if (job->profile) {
      job->profileSize = total;
      uint8_t* at = job->profile;
      for (int n = 1; n <= icc.count; ++n) {
        std::memcpy(at, icc.data[n], icc.size[n]);
        at += icc.size[n];
      }
    }
  }
  drop_pieces(icc);
}

void quiet(cmsContext, cmsUInt32Number, const char*) {}

// Whether an ICC profile changes the colours: one of RGB that lcms2 can
// read and under which colours do not come out in sRGB as they are. A
// profile of sRGB, one of another space and a broken one change nothing:
// the library's own quantizing serves those files.
bool changes_colours(const uint8_t* data, size_t size) {
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context) return false;
  cmsSetLogErrorHandlerTHR(context, quiet);
  bool changes = false;
  cmsHPROFILE in = cmsOpenProfileFromMemTHR(context, data, cmsUInt32Number(size));
  cmsHPROFILE srgb = in ? cmsCreate_sRGBProfileTHR(context) : nullptr;
  if (srgb && cmsGetColorSpace(in) == cmsSigRgbData) {
    // Only a few colours go through it: made unoptimized, it is ready in a
    // quarter of the time.
    cmsHTRANSFORM transform =
        cmsCreateTransformTHR(context, in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (transform) {
      // A grid of colours through the cube, each channel in steps of 51.
      constexpr int kLevels = 6, kColours = kLevels * kLevels * kLevels;
      constexpr int kSame = 2;  // what rounding moves a channel in sRGB's own profile
      uint8_t grid[kColours * 3], out[kColours * 3];
      for (int i = 0; i < kColours; ++i) {
        grid[i * 3] = uint8_t(i % kLevels * 51);
        grid[i * 3 + 1] = uint8_t(i / kLevels % kLevels * 51);
        grid[i * 3 + 2] = uint8_t(i / (kLevels * kLevels) * 51);
      }
      cmsDoTransform(transform, grid, out, kColours);
      for (int i = 0; i < kColours * 3 && !changes; ++i)
        changes = std::abs(int(out[i]) - int(grid[i])) > kSame;
      cmsDeleteTransform(transform);
    }
  }
  if (srgb) cmsCloseProfile(srgb);
  if (in) cmsCloseProfile(in);
  cmsDeleteContext(context);
  return changes;
}

// The progress monitor. The library calls it through every pass, the
// reading of a progressive file's scans included, so each call looks for a
// Ctrl-Break. During the library's two-pass quantization its first call
// starts the quantizing screen; later calls advance its bar.
void progress_monitor(j_common_ptr cinfo) {
  platform::poll_interrupt();
  auto* job = static_cast<JpegRead*>(cinfo->client_data);
  if (!job->quantizing) return;
  const jpeg_progress_mgr& p = job->progress;
  if (!job->monitorStarted) {
    job->monitorStarted = true;
    LibraryQuantizing().begin(int32_t(p.pass_limit));
    return;
  }
  LibraryQuantizing().advance(int64_t(p.pass_counter) * (p.completed_passes + 1));
}

// The library's colour map into the palette: one entry per colour it chose
// (at most 256), red, green and blue, and black beyond them. A
// one-component map (a greyscale image) gives the same value to all three,
// so the greys stay grey.
void take_colour_map(const JpegRead* job, ImageInfo& info) {
  const jpeg_decompress_struct& c = job->cinfo;
  info.palette.fill(0);
  info.hasPalette = 1;
  if (!c.colormap) return;
  const int count = std::min(c.actual_number_of_colors, 256);
  const int components = c.out_color_components;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k)
      info.palette[size_t(i) * 3 + size_t(k)] = c.colormap[components >= 3 ? k : 0][i];
}

// A CMYK row as red, green, blue. Adobe's files hold the inks inverted
// (255 is no ink), so each colour is the inverted ink times the inverted black.
void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const int k = cmyk[3];
    rgb[0] = uint8_t((cmyk[0] * k + 127) / 255);
    rgb[1] = uint8_t((cmyk[1] * k + 127) / 255);
    rgb[2] = uint8_t((cmyk[2] * k + 127) / 255);
  }
}

// The decompression parameters of the viewer: 256 colours dithered by the
// library, or red, green, blue (CMYK for a CMYK file) for the pipeline's
// quantizer.
void set_parameters(JpegRead* job, bool two_pass) {
  jpeg_decompress_struct& c = job->cinfo;
  if (job->trueColour) {
    c.out_color_space = job->cmyk ? JCS_CMYK : JCS_RGB;
    c.quantize_colors = FALSE;
  } else {
    c.quantize_colors = TRUE;
    c.desired_number_of_colors = 256;
    c.two_pass_quantize = two_pass ? TRUE : FALSE;
    c.dither_mode = JDITHER_FS;
  }
  set_library_memory(reinterpret_cast<j_common_ptr>(&c));
}

// The reader of one file: the library's decompression from the header to
// its last row.
class JpegReader final : public ImageReader {
 public:
  explicit JpegReader(const ReadOptions& options) : twoPass_(options.twoPass) {}
  ~JpegReader() override;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource& source, ImageHeader& header) override;

 private:
  // The decompression ended, if it was not already.
  void end_decompression();
  // After a library error: the decompression ended at once.
  ReadStatus fail() {
    end_decompression();
    return ReadStatus::library_error;
  }
  bool twoPass_;
  JpegRead* job_ = nullptr;  // the library's records for the file, once its header is asked for
};

JpegReader::~JpegReader() {
  if (!job_) return;
  end_decompression();
  drop_pieces(job_->icc);
  platform::heap_free(job_->rgb);
  platform::heap_free(job_->profile);
  platform::heap_free(job_);
}

void JpegReader::end_decompression() {
  if (job_->destroyed) return;
  jpeg_destroy_decompress(&job_->cinfo);
  job_->destroyed = true;
}

ReadStatus JpegReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  ImageInfo& info = header.info;
  if (job_) return ReadStatus::error_reading;  // one image a file
  auto* job = static_cast<JpegRead*>(platform::heap_calloc(1, sizeof(JpegRead)));
  if (!job) return ReadStatus::insufficient_memory;
  job_ = job;

  job->cinfo.err = jpeg_std_error(&job->errors.pub);
  job->errors.pub.error_exit = error_exit;
  job->errors.pub.output_message = output_message;
  job->cinfo.client_data = job;
  if (!library_step(job, [](JpegRead* j) { jpeg_create_decompress(&j->cinfo); })) return fail();
  job->progress.progress_monitor = progress_monitor;
  job->cinfo.progress = &job->progress;
  if (twoPass_) {
    LibraryQuantizing().coming();
    job->quantizing = true;
  }
  use_source(job, source);
  // The APP1 blocks are kept for their EXIF orientation, the APP2 blocks'
  // pieces of an ICC profile for the profile.
  if (!library_step(job, [](JpegRead* j) {
        jpeg_save_markers(&j->cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_set_marker_processor(&j->cinfo, JPEG_APP0 + 2, read_app2);
        jpeg_read_header(&j->cinfo, TRUE);
      }))
    return fail();
  join_pieces(job);
  const jpeg_decompress_struct& c = job->cinfo;
  if (c.image_width > JDIMENSION(kMaxDimension) || c.image_height > JDIMENSION(kMaxDimension))
    return ReadStatus::insufficient_memory;

  job->width = c.image_width;
  job->height = c.image_height;
  info.logicalWidth = info.width = int16_t(c.image_width);
  info.logicalHeight = info.height = int16_t(c.image_height);
  for (jpeg_saved_marker_ptr m = c.marker_list; m && header.orientation == 1; m = m->next)
    if (m->marker == JPEG_APP0 + 1)
      if (const int value = exif_orientation(m->data, m->data_length); value != 0)
        header.orientation = value;
  info.left = 0;
  info.top = 0;
  info.kind = ImageKind::jpeg;
  info.bits = 8;
  info.colors = 256;

  job->cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  const bool three = c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB;
  if (job->cmyk || !three || !job->profile || !changes_colours(job->profile, job->profileSize)) {
    platform::heap_free(job->profile);
    job->profile = nullptr;
    job->profileSize = 0;
  }
  job->trueColour = job->cmyk || job->profile != nullptr;
  set_parameters(job, twoPass_);
  if (job->trueColour) {
    // The library quantizes nothing here: its monitor only looks for Ctrl-Break.
    job->quantizing = false;
    job->counting = twoPass_;
    header.trueColour = true;
    header.profile = job->profile;
    header.profileSize = job->profileSize;
    if (job->cmyk) {
      job->rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(c.image_width) * 3));
      if (!job->rgb) return ReadStatus::insufficient_memory;
    }
  }

  // With two-pass quantization the library's first pass, over the whole
  // image, runs inside the start of decompression.
  if (!library_step(job, [](JpegRead* j) { jpeg_calc_output_dimensions(&j->cinfo); }) ||
      !library_step(job, [](JpegRead* j) { jpeg_start_decompress(&j->cinfo); }))
    return fail();
  if (job->quantizing) {
    job->quantizing = false;
    LibraryQuantizing().end();
  }
  // The colour map is complete once decompression has started (the two-pass
  // quantizer chose its colours in the first pass) and stays as it is; it
  // also colours the rows decoded before a library error.
  if (!job->trueColour) take_colour_map(job, info);
  return ReadStatus::ok;
}

ReadStatus JpegReader::rows(ByteSource&, ImageHeader&, RowSink& rows) {
  JpegRead* job = job_;
  if (!job || job->destroyed) return ReadStatus::not_standard_type;
  if (!library_step(job, [](JpegRead* j) {
        j_decompress_ptr c = &j->cinfo;
        j->row = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                         c->output_width * JDIMENSION(c->output_components), 1);
      }))
    return fail();
  rows.begin();
  int32_t row = 0;
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    if (!library_step(job,
                      [](JpegRead* j) { j->lines = jpeg_read_scanlines(&j->cinfo, j->row, 1); }))
      return fail();
    // Our source never suspends, so every read gives a row; if one did
    // not, stopping is better than waiting for it.
    if (job->lines == 0) break;
    const uint8_t* pixels = job->row[0];
    if (job->cmyk) {
      cmyk_to_rgb(job->row[0], job->rgb, job->cinfo.output_width);
      pixels = job->rgb;
    }
    rows.put(pixels, row++);
  }
  rows.end();
  // The first of two passes leaves the file's end to again(), which starts it afresh.
  if (job->counting) return ReadStatus::ok;
  if (!library_step(job, [](JpegRead* j) { jpeg_finish_decompress(&j->cinfo); })) return fail();
  end_decompression();
  return ReadStatus::ok;
}

ReadStatus JpegReader::again(ByteSource& source, ImageHeader&) {
  JpegRead* job = job_;
  if (!job || job->destroyed || !job->counting) return ReadStatus::error_reading;
  if (!library_step(job, [](JpegRead* j) { jpeg_abort_decompress(&j->cinfo); })) return fail();
  if (!source.seek(0)) return fail();
  use_source(job, source);
  if (!library_step(job, [](JpegRead* j) { jpeg_read_header(&j->cinfo, TRUE); })) return fail();
  // The rows must be those of the first pass.
  if (job->cinfo.image_width != job->width || job->cinfo.image_height != job->height) {
    end_decompression();
    return ReadStatus::error_reading;
  }
  set_parameters(job, true);
  if (!library_step(job, [](JpegRead* j) { jpeg_calc_output_dimensions(&j->cinfo); }) ||
      !library_step(job, [](JpegRead* j) { jpeg_start_decompress(&j->cinfo); }))
    return fail();
  job->counting = false;
  return ReadStatus::ok;
}

}  // namespace

LibraryXms* library_xms_of(j_common_ptr cinfo) {
  if (!cinfo || !cinfo->err || cinfo->err->error_exit != error_exit || !cinfo->client_data)
    return nullptr;
  return &static_cast<JpegRead*>(cinfo->client_data)->xms;
}

std::unique_ptr<ImageReader> make_jpeg_reader(const ReadOptions& options) {
  return std::make_unique<JpegReader>(options);
}

ReadStatus read_jpeg(std::string_view name, int16_t showSeconds) {
  return read_image(ImageKind::jpeg, name, showSeconds);
}

}  // namespace decode
