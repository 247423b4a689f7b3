// JPEG encoding and reference decoding for tests.
#include "support/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// After <cstdio>: the library's header needs size_t and FILE declared.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace testsupport {

namespace {

// The library's error exit returns here; every call runs inside `step`, so
// the jump crosses only the library's frames.
struct Failure {
  // Must stay the first member: the library holds only a pointer to `pub`, and `fail_exit` casts
  // that pointer back to the whole Failure.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The library does not expect its error exit to return. The message is formatted first, while the
// library's error state is at hand, and then the jump makes the running `step` return false.
void fail_exit(j_common_ptr cinfo) {
  auto* f = reinterpret_cast<Failure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, f->message);
  std::longjmp(f->jump, 1);
}
// Takes the place of the standard handler, which prints to stderr, so the library's warnings are
// dropped.
void quiet(j_common_ptr) {}

// What one compression needs across its steps. The calls given to `step` are plain function
// pointers and can capture nothing, so their input and results travel through this struct, which
// also outlives a jump out of them.
struct Compression {
  jpeg_compress_struct c;
  Failure failure;
  const JpegImage* image;
  unsigned char* out;
  unsigned long size;
};

// Arms the jump anew for each call, since a jump target is valid only while the function that set
// it is still running. A library call that may fail therefore has to be made inside a `step`;
// after a jump this returns false and the message is in `failure`.
bool step(Compression* job, void (*call)(Compression*)) {
  if (setjmp(job->failure.jump) != 0) return false;
  call(job);
  return true;
}

// The same arrangement for decoding. `row` comes from the library's per-image pool, so it is never
// freed by hand and must not be used after the decompression is finished or destroyed.
struct Decompression {
  jpeg_decompress_struct c;
  Failure failure;
  const Bytes* in;
  bool two_pass;
  JSAMPARRAY row;
  JDIMENSION lines;
};

bool step(Decompression* job, void (*call)(Decompression*)) {
  if (setjmp(job->failure.jump) != 0) return false;
  call(job);
  return true;
}

}  // namespace

Bytes encode_jpeg(const JpegImage& image) {
  // Zeroed, so that destroying the compressor and freeing `out` at the end do nothing if the
  // library failed before it set them up.
  Compression job{};
  job.image = &image;
  job.c.err = jpeg_std_error(&job.failure.pub);
  job.failure.pub.error_exit = fail_exit;
  job.failure.pub.output_message = quiet;
  bool ok = step(&job, [](Compression* j) {
    jpeg_create_compress(&j->c);
    // With `out` null and `size` 0 the library allocates the output with malloc and enlarges it as
    // needed. The buffer belongs to this function, which releases it with free.
    jpeg_mem_dest(&j->c, &j->out, &j->size);
    const JpegImage& im = *j->image;
    j->c.image_width = JDIMENSION(im.width);
    j->c.image_height = JDIMENSION(im.height);
    j->c.input_components = im.components;
    j->c.in_color_space = im.components == 1   ? JCS_GRAYSCALE
                          : im.components == 4 ? JCS_CMYK
                                               : JCS_RGB;
    // Has to follow the input colour space, which it reads, and precede the settings below, which
    // it would otherwise reset.
    jpeg_set_defaults(&j->c);
    if (im.ycck) jpeg_set_colorspace(&j->c, JCS_YCCK);
    jpeg_set_quality(&j->c, im.quality, TRUE);
    if (im.progressive) jpeg_simple_progression(&j->c);
    j->c.restart_in_rows = im.restartRows;
    j->c.arith_code = im.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&j->c, TRUE);
    // Markers are accepted only between the start of compression and the first scan line, so both
    // lists are written here.
    for (const Bytes& block : im.app1)
      jpeg_write_marker(&j->c, JPEG_APP0 + 1, block.data(), unsigned(block.size()));
    for (const Bytes& block : im.app2)
      jpeg_write_marker(&j->c, JPEG_APP0 + 2, block.data(), unsigned(block.size()));
    const size_t stride = size_t(im.width) * size_t(im.components);
    while (j->c.next_scanline < j->c.image_height) {
      // The library's row type is not const, but the compressor only reads the samples.
      auto* row = const_cast<JSAMPLE*>(&im.pixels[j->c.next_scanline * stride]);
      jpeg_write_scanlines(&j->c, &row, 1);
    }
    jpeg_finish_compress(&j->c);
  });
  Bytes bytes;
  // The size is final only once compression has finished, so after a failure nothing is copied and
  // the result stays empty.
  if (ok && job.out) bytes.assign(job.out, job.out + job.size);
  jpeg_destroy_compress(&job.c);
  std::free(job.out);
  if (!ok) std::fprintf(stderr, "encode_jpeg: %s\n", job.failure.message);
  return bytes;
}

std::vector<Bytes> icc_blocks(const Bytes& profile, size_t piece) {
  static constexpr char kTag[] = "ICC_PROFILE";  // with its terminating zero
  // Rounds up: 100000 bytes in pieces of 65519 make 2 blocks, the second of 34481 bytes. An empty
  // profile makes none. `piece` must not be 0, and number and count have one byte each, which
  // limits a profile to 255 blocks. The tag and these two bytes take 14 bytes, so the default
  // piece gives a body of 65533, the most a marker can hold.
  const size_t count = (profile.size() + piece - 1) / piece;
  std::vector<Bytes> blocks;
  for (size_t n = 0; n < count; ++n) {
    Bytes block(kTag, kTag + sizeof kTag);
    block.push_back(uint8_t(n + 1));
    block.push_back(uint8_t(count));
    const size_t from = n * piece, to = std::min(profile.size(), from + piece);
    block.insert(block.end(), profile.begin() + long(from), profile.begin() + long(to));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

JpegImage test_picture(int width, int height, int components, uint32_t start_value) {
  JpegImage image;
  image.width = width;
  image.height = height;
  image.components = components;
  image.pixels.resize(size_t(width) * size_t(height) * size_t(components));
  uint32_t noise = start_value;
  size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A linear congruential step that wraps at 32 bits, so the same start value gives the same
      // picture. The high bits are used because the low ones repeat quickly; a start value of 1
      // gives 1103527590 and a first `n` of 8.
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 27);  // 0 to 31
      const int r = x * 255 / (width > 1 ? width - 1 : 1);
      const int g = y * 255 / (height > 1 ? height - 1 : 1);
      // Squares of 8 x 8 pixels alternate between 0 and 180, with the noise on top, so blue lies
      // between 0 and 211.
      const int b = ((x / 8 + y / 8) % 2) * 180 + n;
      if (components == 1) {
        image.pixels[at++] = uint8_t((r + g + b) / 3);
      } else {
        image.pixels[at++] = uint8_t(r);
        image.pixels[at++] = uint8_t(g);
        image.pixels[at++] = uint8_t(b > 255 ? 255 : b);
      }
    }
  return image;
}

JpegDecode decode_jpeg_quantized(const Bytes& bytes, bool two_pass) {
  Decompression job{};
  job.in = &bytes;
  job.two_pass = two_pass;
  job.c.err = jpeg_std_error(&job.failure.pub);
  job.failure.pub.error_exit = fail_exit;
  job.failure.pub.output_message = quiet;
  JpegDecode result;
  // Starting the decompression also settles the colour map, in two-pass mode by reading the whole
  // picture first. That is why the palette can be copied below before a row is read.
  bool ok = step(&job, [](Decompression* j) {
    jpeg_create_decompress(&j->c);
    jpeg_mem_src(&j->c, j->in->data(), static_cast<unsigned long>(j->in->size()));
    jpeg_read_header(&j->c, TRUE);
    j->c.quantize_colors = TRUE;
    j->c.desired_number_of_colors = 256;
    j->c.two_pass_quantize = j->two_pass ? TRUE : FALSE;
    j->c.dither_mode = JDITHER_FS;
    jpeg_start_decompress(&j->c);
    j->row = (*j->c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&j->c), JPOOL_IMAGE,
                                       j->c.output_width, 1);
  });
  if (ok) {
    result.width = int(job.c.output_width);
    result.height = int(job.c.output_height);
    result.colours = job.c.actual_number_of_colors;
    // A grey picture has a colour map with one component, which is then repeated for red, green
    // and blue. Colour 2 lands in bytes 6 to 8.
    for (int i = 0; i < result.colours && i < 256; ++i)
      for (int k = 0; k < 3; ++k)
        result.palette[size_t(i) * 3 + size_t(k)] =
            job.c.colormap[job.c.out_color_components >= 3 ? k : 0][i];
    // Each row is a step of its own, so an error in the middle of the picture keeps the indices of
    // the rows before it.
    while (ok && job.c.output_scanline < job.c.output_height) {
      ok = step(&job, [](Decompression* j) { j->lines = jpeg_read_scanlines(&j->c, j->row, 1); });
      if (ok) result.indices.insert(result.indices.end(), job.row[0], job.row[0] + result.width);
    }
    // Finishing is an error for the library while rows are still unread, so it is tried only after
    // the last one.
    if (ok) ok = step(&job, [](Decompression* j) { jpeg_finish_decompress(&j->c); });
  }
  result.ok = ok;
  if (!ok) result.error = job.failure.message;
  jpeg_destroy_decompress(&job.c);
  return result;
}

Bytes decode_jpeg_cmyk_as_rgb(const Bytes& bytes) {
  Decompression job{};
  job.in = &bytes;
  job.c.err = jpeg_std_error(&job.failure.pub);
  job.failure.pub.error_exit = fail_exit;
  job.failure.pub.output_message = quiet;
  bool ok = step(&job, [](Decompression* j) {
    jpeg_create_decompress(&j->c);
    jpeg_mem_src(&j->c, j->in->data(), static_cast<unsigned long>(j->in->size()));
    jpeg_read_header(&j->c, TRUE);
    // The library turns YCCK into CMYK itself, so both kinds of file reach the loop below as four
    // samples a pixel.
    j->c.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&j->c);
    j->row = (*j->c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&j->c), JPOOL_IMAGE,
                                       j->c.output_width * 4, 1);
  });
  Bytes rgb;
  while (ok && job.c.output_scanline < job.c.output_height) {
    ok = step(&job, [](Decompression* j) { j->lines = jpeg_read_scanlines(&j->c, j->row, 1); });
    for (JDIMENSION x = 0; ok && x < job.c.output_width; ++x) {
      const JSAMPLE* p = job.row[0] + x * 4;
      // The samples are inverted, 255 meaning no ink, so a product darkens as it should. Adding
      // 127 rounds to the nearest: 200 with a black of 128 gives 25727 / 255 = 100.
      for (int k = 0; k < 3; ++k) rgb.push_back(uint8_t((p[k] * p[3] + 127) / 255));
    }
  }
  jpeg_destroy_decompress(&job.c);
  return ok ? rgb : Bytes{};
}

size_t jpeg_size_field(const Bytes& bytes) {
  // Marker segments from the one after SOI: FF, the marker, a 2-byte length.
  size_t at = 2;
  // The bound keeps the last byte of a size field, at `at` + 8, inside the file.
  while (at + 9 < bytes.size() && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    // The height follows the two marker bytes, the length and one byte of precision, and the width
    // follows the height. A frame header directly after SOI gives 7.
    if (marker >= 0xC0 && marker <= 0xC2) return at + 5;
    // The length counts its own two bytes but not the marker's, hence the extra 2: a length of 16
    // at offset 2 leads to offset 20.
    at += 2 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
  }
  return 0;
}

}  // namespace testsupport
