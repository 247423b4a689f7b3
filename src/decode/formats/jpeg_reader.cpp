// The JPEG reader: the JPEG library decodes the file and quantizes it to at
// most 256 colours with Floyd-Steinberg dithering (one pass over a fixed
// colour cube, or two passes over a histogram of the image when the user
// asks for it); rows of palette indices go into the image store one at a
// time and the library's colour map becomes the image's palette. The
// library quantizes only three components, so a CMYK or YCCK file is
// decoded to CMYK, converted to RGB with Adobe's inverted convention and
// given to the program's own quantizer (whose two passes read the file
// twice: first for the histogram, then for the rows).
//
// The library reports errors through an error exit that never returns. Ours
// writes the message and jumps back to library_step, the one function that
// records the recovery point: every library call runs inside it, so the
// jump only ever crosses the library's own frames and our C callbacks, none
// of which holds anything with a destructor. A failed step makes the reader
// take its recovery path: what was decoded (or an empty screen) is shown,
// and no read-status screen follows.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// After <cstdio>: the library's header needs size_t and FILE declared.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/jpeg_memory.h"
#include "input/input.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/store.h"

namespace decode {

namespace {

constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold
constexpr size_t kInputBytes = 4096;      // bytes handed to the library per read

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

}  // namespace

// Everything the library works on for one file, allocated from the
// program's heap for each file and zero-filled. Only plain C records: the
// error exit may jump over code that holds this.
struct JpegRead {
  jpeg_decompress_struct cinfo;  // the decompression object
  jpeg_progress_mgr progress;    // handed to the library in two-pass quantization only
  SourceManager input;           // the data source
  JSAMPARRAY row;                // the one output row, from the library's image pool
  JDIMENSION lines;              // rows the last read returned
  bool created;                  // jpeg_create_decompress was called
  bool destroyed;                // jpeg_destroy_decompress was called
  bool failed;                   // the library reported an error; the recovery follows
  bool monitorStarted;           // the progress monitor had its first call of the file
  bool paletteTaken;             // the colour map is copied into the palette
  bool cmyk;                     // a CMYK or YCCK file: rows go through our quantizer
  uint8_t* rgb;                  // one CMYK row converted to red, green, blue
  uint8_t* out;                  // its palette indices
};

namespace {

// The error manager: the library's standard one and our recovery point.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};

ErrorManager* errors_of(JpegRead* job) {
  return reinterpret_cast<ErrorManager*>(job->cinfo.err);
}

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
  static_cast<JpegRead*>(cinfo->client_data)->failed = true;
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

// Runs one library call with the recovery point recorded; false when the
// library reported an error during it. Nothing here has a destructor.
bool library_step(JpegRead* job, void (*step)(JpegRead*)) {
  if (setjmp(errors_of(job)->recovery) != 0) return false;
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

// The progress monitor of the two-pass quantization. Its first call of a
// file draws the quantizing screen; later calls advance its bar. When the
// step comes out as 0 (a short pass), every call updates the bar, as
// put_row does for short images.
void progress_monitor(j_common_ptr cinfo) {
  auto* job = static_cast<JpegRead*>(cinfo->client_data);
  const jpeg_progress_mgr& p = job->progress;
  if (!job->monitorStarted) {
    job->monitorStarted = true;
    begin_progress(int32_t(p.pass_limit));
    imageInfo.totalBytes = int32_t(imageInfo.width) * imageInfo.height;
    report_progress();
    return;
  }
  store::rows_put = uint16_t(p.pass_counter * (p.completed_passes + 1));
  if (store::progress_step == 0 || store::rows_put % store::progress_step == 0) report_progress();
}

// The library's colour map into the palette: one entry per colour it chose
// (at most 256), red, green and blue. A one-component map (a greyscale
// image) gives the same value to all three, so the greys stay grey.
void take_colour_map(JpegRead* job) {
  const jpeg_decompress_struct& c = job->cinfo;
  ImageInfo& info = imageInfo;
  if (!c.colormap) return;
  const int count = std::min(c.actual_number_of_colors, 256);
  const int components = c.out_color_components;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k)
      info.palette[size_t(i) * 3 + size_t(k)] = c.colormap[components >= 3 ? k : 0][i];
  info.hasPalette = 1;
  job->paletteTaken = true;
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

void release_record(JpegRead* job) {
  platform::heap_free(job->rgb);
  platform::heap_free(job->out);
  end_true_colour();
  platform::heap_free(job);
  decodeState.jpegRead = nullptr;
}

// Back from a library error: the decompression ends, and what there is is
// shown as the pipeline shows an image. With no rows decoded the screen
// stays empty; it is shown in black when the library's colour map was not
// taken yet, since the palette would otherwise be the last file's.
ReadStatus recover(JpegRead* job, platform::File* file, int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  if (!job->destroyed) jpeg_destroy_decompress(&job->cinfo);
  if (file) platform::file_close(file);
  const bool colours = job->paletteTaken;
  release_record(job);
  const bool stored = store::storeState.storeKind != store::StoreKind::none;
  if (!stored) {
    info.width = 0;
    info.height = 0;
  }
  if (!colours) {
    info.palette.fill(0);
    info.hasPalette = 1;
    info.colors = 256;
  }
  // The pipeline gave its rows back when the decoder failed; the viewer
  // reads the stored rows through rows of its own.
  if (stored && !decodeState.rowBuffer)
    decodeState.rowBuffer = static_cast<uint8_t*>(platform::heap_alloc(size_t(info.width) * 10));
  show_image(showSeconds, decodeState.rowBuffer);
  platform::heap_free(decodeState.rowBuffer);
  decodeState.rowBuffer = nullptr;
  if (stored) store::store_release();
  platform::heap_free(decodeState.nameBlock);
  decodeState.nameBlock = nullptr;
  info.fileName.clear();
  info.hasFileName = false;
  return ReadStatus::library_error;
}

// The normal end of a read, whatever its status.
ReadStatus finish_read(JpegRead* job, platform::File* file, ReadStatus status) {
  if (job && job->created && !job->destroyed) jpeg_destroy_decompress(&job->cinfo);
  if (file) platform::file_close(file);
  finish_image(status);
  if (job) release_record(job);
  return status;
}

// The decompression parameters of the viewer: 256 colours dithered by the
// library, or CMYK for our own quantizer.
void set_parameters(JpegRead* job, bool two_pass) {
  if (job->cmyk) {
    job->cinfo.out_color_space = JCS_CMYK;
    job->cinfo.quantize_colors = FALSE;
  } else {
    job->cinfo.quantize_colors = TRUE;
    job->cinfo.desired_number_of_colors = 256;
    job->cinfo.two_pass_quantize = two_pass ? TRUE : FALSE;
    job->cinfo.dither_mode = JDITHER_FS;
  }
  set_library_memory(reinterpret_cast<j_common_ptr>(&job->cinfo));
}

// The first read of a CMYK file in two passes: every row into the
// quantizer's histogram under the quantizing screen; then the file from its
// start again, up to its header, for the rows. False after a library error.
bool count_cmyk_colours(JpegRead* job, ByteSource& source) {
  if (!library_step(job, [](JpegRead* j) {
        jpeg_start_decompress(&j->cinfo);
        j_decompress_ptr c = &j->cinfo;
        j->row = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                         c->output_width * JDIMENSION(c->output_components), 1);
      }))
    return false;
  ColourCounter counter;
  counter.start();
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    if (!library_step(job,
                      [](JpegRead* j) { j->lines = jpeg_read_scanlines(&j->cinfo, j->row, 1); }))
      return false;
    if (job->lines == 0) break;
    cmyk_to_rgb(job->row[0], job->rgb, job->cinfo.output_width);
    counter.count(job->rgb, int32_t(job->cinfo.output_scanline));
  }
  counter.end();
  if (!library_step(job, [](JpegRead* j) { jpeg_abort_decompress(&j->cinfo); })) return false;
  if (!source.seek(0)) {
    job->failed = true;
    return false;
  }
  use_source(job, source);
  if (!library_step(job, [](JpegRead* j) { jpeg_read_header(&j->cinfo, TRUE); })) return false;
  set_parameters(job, true);
  return true;
}

}  // namespace

ReadStatus read_jpeg(std::string_view name, int16_t showSeconds) {
  ReadStatus status = ReadStatus::ok;
  platform::File* file = open_image_file(name, &status);
  if (status != ReadStatus::ok) return finish_read(nullptr, file, status);
  FileSource source(file);
  return read_jpeg_data(source, file, showSeconds);
}

ReadStatus read_jpeg_data(ByteSource& source, platform::File* file, int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  const bool two_pass = settings::settings.twoPassQuantize;
  auto* job = static_cast<JpegRead*>(platform::heap_calloc(1, sizeof(JpegRead)));
  if (!job) return finish_read(nullptr, file, ReadStatus::insufficient_memory);
  decodeState.jpegRead = job;

  ErrorManager errors;
  job->cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = error_exit;
  errors.pub.output_message = output_message;
  job->cinfo.client_data = job;
  if (!library_step(job, [](JpegRead* j) { jpeg_create_decompress(&j->cinfo); }))
    return recover(job, file, showSeconds);
  job->created = true;

  if (two_pass) {
    input::set_context(input::ScreenContext::quantizing);
    job->progress.progress_monitor = progress_monitor;
    job->cinfo.progress = &job->progress;
  }
  use_source(job, source);
  // The APP1 blocks are kept for their EXIF orientation.
  if (!library_step(job, [](JpegRead* j) {
        jpeg_save_markers(&j->cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&j->cinfo, TRUE);
      }))
    return recover(job, file, showSeconds);
  const jpeg_decompress_struct& c = job->cinfo;
  if (c.image_width > JDIMENSION(kMaxDimension) || c.image_height > JDIMENSION(kMaxDimension))
    return finish_read(job, file, ReadStatus::insufficient_memory);

  info.logicalWidth = info.width = int16_t(c.image_width);
  info.logicalHeight = info.height = int16_t(c.image_height);
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = c.marker_list; m && orientation == 1; m = m->next)
    if (m->marker == JPEG_APP0 + 1)
      if (const int value = exif_orientation(m->data, m->data_length); value != 0)
        orientation = value;
  set_orientation(orientation);
  info.left = 0;
  info.top = 0;
  store::progress_step = 0;
  info.kind = ImageKind::jpeg;
  info.bits = 8;
  info.colors = 256;

  job->cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  set_parameters(job, two_pass);
  if (job->cmyk) {
    // The library's progress record served its own quantizing pass only.
    job->cinfo.progress = nullptr;
    const bool quantizer = begin_true_colour(int32_t(c.image_width));
    job->rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(c.image_width) * 3));
    job->out = static_cast<uint8_t*>(platform::heap_alloc(size_t(c.image_width)));
    if (!quantizer || !job->rgb || !job->out)
      return finish_read(job, file, ReadStatus::insufficient_memory);
    if (two_pass && !count_cmyk_colours(job, source)) return recover(job, file, showSeconds);
    choose_true_colour_palette();
    job->paletteTaken = true;
  }

  // With two-pass quantization the library's first pass, over the whole
  // image, runs inside the start of decompression.
  if (!library_step(job, [](JpegRead* j) { jpeg_calc_output_dimensions(&j->cinfo); }) ||
      !library_step(job, [](JpegRead* j) { jpeg_start_decompress(&j->cinfo); }))
    return recover(job, file, showSeconds);
  if (two_pass && !job->cmyk) {
    job->cinfo.progress = nullptr;
    input::set_context(input::ScreenContext::viewer);
    store::rows_put = uint16_t(info.height + 1);
    report_progress();
  }

  ReadStatus status = decode_and_show(source, showSeconds);
  if (job->failed) return recover(job, file, showSeconds);
  if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
  return finish_read(job, file, status);
}

ReadStatus jpeg_decode_rows() {
  JpegRead* job = decodeState.jpegRead;
  if (!job || !job->created || job->destroyed) return ReadStatus::not_standard_type;
  ImageInfo& info = imageInfo;
  if (!library_step(job, [](JpegRead* j) {
        j_decompress_ptr c = &j->cinfo;
        j->row = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                         c->output_width * JDIMENSION(c->output_components), 1);
      }))
    return ReadStatus::library_error;
  start_progress();
  report_progress();
  info.palette.fill(0);
  // The colour map is complete once decompression has started (the two-pass
  // quantizer chose its colours in the first pass) and stays as it is; taken
  // now, it also colours the rows decoded before a library error.
  if (job->cmyk)
    take_true_colour_palette();
  else
    take_colour_map(job);

  int16_t row = 0;
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    if (!library_step(job,
                      [](JpegRead* j) { j->lines = jpeg_read_scanlines(&j->cinfo, j->row, 1); }))
      return ReadStatus::library_error;
    // Our source never suspends, so every read gives a row; if one did
    // not, stopping is better than waiting for it.
    if (job->lines == 0) break;
    if (job->cmyk) {
      cmyk_to_rgb(job->row[0], job->rgb, job->cinfo.output_width);
      map_true_colour_row(job->rgb, job->out);
      put_stored_row(job->out, row);
    } else {
      put_stored_row(job->row[0], row);
    }
    ++row;
  }
  info.hasPalette = 1;
  take_colour_map(job);
  end_progress();

  if (!library_step(job, [](JpegRead* j) { jpeg_finish_decompress(&j->cinfo); }))
    return ReadStatus::library_error;
  jpeg_destroy_decompress(&job->cinfo);
  job->destroyed = true;
  return ReadStatus::ok;
}

}  // namespace decode
