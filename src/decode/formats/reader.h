#pragma once
// What a format's reader is: a value the pipeline makes for one file and
// asks, image by image, for a header and then for the rows. A reader names
// no global record: what it learns goes into the header it is handed, its
// rows into the row sink, what it reports along the way into the reader
// sink; the pipeline (decode/pipeline.cpp) does everything around them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/byte_source.h"
#include "decode/decode.h"

namespace decode {

// What the pipeline tells a reader when it makes it.
struct ReadOptions {
  bool twoPass = false;     // true colour is quantized in two passes (Alt-Q)
  int16_t showSeconds = 0;  // seconds an animation the reader plays stays; 0: until a key
};

// An image as its reader describes it once its header is read.
struct ImageHeader {
  explicit ImageHeader(image::ImageInfo& descriptor) : info(descriptor) {}
  // A picture of `width` x `height` as the file stores it, of `bits` a
  // pixel, centred on the screen, in a palette of its own (the file's, or
  // the quantizer's for true colour).
  void picture(image::ImageKind kind, int32_t width, int32_t height, int bits) {
    info.width = int16_t(width);
    info.height = int16_t(height);
    info.left = 0;
    info.top = 0;
    info.flags = 0;
    info.kind = kind;
    info.bits = int16_t(bits);
    info.hasPalette = 1;
  }
  // The descriptor the reader fills: size, bits, palette, kind. For a file
  // of several images (GIF) it holds what the earlier ones left.
  image::ImageInfo& info;
  // No image follows: the file's blocks have ended (GIF).
  bool ended = false;
  // The rows come as red, green, blue and go through the one quantizer;
  // otherwise they are palette indices of `info.palette`.
  bool trueColour = false;
  // The stored rows' EXIF orientation: 1 as stored, 2 to 8 mirrored or turned.
  int orientation = 1;
  // The embedded ICC profile, kept by the reader until it is destroyed.
  const uint8_t* profile = nullptr;
  size_t profileSize = 0;
};

// Where an image's rows go: the pipeline turns them upright, puts them in
// the store and moves the decoding bar, or, on the first of two passes,
// counts their colours.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Before the first row.
  virtual void begin() = 0;
  // One row as the file stores it, at its stored place: `width` palette
  // indices, or `width` * 3 bytes of red, green, blue.
  virtual void put(const uint8_t* pixels, int32_t row) = 0;
  // After the last row.
  virtual void end() = 0;
};

// The quantizing screen of a library that quantizes an image's rows itself
// (the JPEG library's two passes): the pipeline draws it and moves its bar
// as the library reports its first pass, run inside the reader's header.
class LibraryQuantizing {
 public:
  // Two passes are asked for: the screen that waits from now on is the
  // quantizing one.
  void coming();
  // The library's first report of the pass: a new bar over `steps`.
  void begin(int32_t steps);
  // `done` of the steps are taken; the bar moves at each of its own.
  void advance(int64_t done);
  // The pass is over: the bar completed, so that the decoding screen starts
  // afresh.
  void end();
};

// A format's reader, made for one file.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // The next image's header. The source stands where the last image's rows
  // ended (at the file's start for the first); ok and a filled header, or
  // why the file cannot be read.
  virtual ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) = 0;
  // The rows of the image `header` describes, each once, into `rows`. The
  // statuses the pipeline shows a picture for are ok and unexpected_eof.
  // library_error, from any of these calls, says that the reader's library
  // failed and its work is ended: what the store holds is shown (an empty
  // screen when decoding had not begun), and no read-status screen follows.
  virtual ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) = 0;
  // The first of two passes has had every row: they are made ready to be
  // given again.
  virtual ReadStatus again(ByteSource& source, ImageHeader& header) {
    (void)source, (void)header;
    return ReadStatus::error_reading;
  }
  // Another image may follow this one's rows (GIF).
  virtual bool more_images() const { return false; }
};

// How the registration list makes a reader of a kind.
using MakeReader = std::unique_ptr<ImageReader> (*)(const ReadOptions& options);

}  // namespace decode
