// The JPEG XL reader, through libjxl: lossy and lossless files, the first
// frame, turned by the file's own orientation (the library's), alpha over
// black, through the quantizer.
//
// The file is fed to the decoder a block at a time; the decoder's memory
// comes from the program's heap, and its pixels arrive through the output
// callback, a run of a row at a time, into one red, green, blue picture of
// the heap, which the quantizer then reads row by row.
#include <jxl/decode.h>

#include <cstring>
#include <new>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "platform/platform.h"
#include "store/store.h"

namespace decode {

// The reader's entries, registered in readers.cpp.
ReadStatus read_jxl(std::string_view name, int16_t showSeconds);
ReadStatus read_jxl_data(ByteSource& source, int16_t showSeconds);
ReadStatus jxl_decode_rows(ByteSource& source);

// One JPEG XL file being read.
struct JxlRead {
  JxlDecoder* decoder = nullptr;
  uint8_t* input = nullptr;  // the block of the file the decoder works on
  size_t capacity = 0, held = 0;
  int32_t width = 0, height = 0;  // the picture upright
  bool alpha = false;
  bool drawn = false;          // pixels reached the picture
  uint8_t* picture = nullptr;  // red, green, blue, top row first
  uint8_t* out = nullptr;      // one row of palette indices
};

namespace {

constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold
constexpr size_t kInputBlock = 64 << 10;

void* on_alloc(void*, size_t size) {
  return platform::heap_alloc(size);
}
void on_free(void*, void* block) {
  platform::heap_free(block);
}

// A run of `count` pixels of row `y` from column `x`.
void on_pixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  auto* j = static_cast<JxlRead*>(opaque);
  if (y >= size_t(j->height) || x >= size_t(j->width)) return;
  if (count > size_t(j->width) - x) count = size_t(j->width) - x;
  const auto* p = static_cast<const uint8_t*>(pixels);
  uint8_t* to = j->picture + (y * size_t(j->width) + x) * 3;
  if (!j->alpha) {
    std::memcpy(to, p, count * 3);
  } else {
    for (size_t i = 0; i < count; ++i, p += 4, to += 3)
      for (int c = 0; c < 3; ++c) to[c] = uint8_t((p[c] * p[3] + 127) / 255);
  }
  j->drawn = true;
}

// More of the file behind what the decoder has not used; false at its end.
bool feed(JxlRead& j, ByteSource& source) {
  const size_t unused = JxlDecoderReleaseInput(j.decoder);
  if (unused > 0 && unused < j.held) std::memmove(j.input, j.input + (j.held - unused), unused);
  j.held = unused;
  if (j.held == j.capacity) {
    auto* bigger = static_cast<uint8_t*>(platform::heap_alloc(j.capacity * 2));
    if (!bigger) return false;
    std::memcpy(bigger, j.input, j.held);
    platform::heap_free(j.input);
    j.input = bigger;
    j.capacity *= 2;
  }
  const size_t got = source.read(j.input + j.held, j.capacity - j.held);
  j.held += got;
  if (JxlDecoderSetInput(j.decoder, j.input, j.held) != JXL_DEC_SUCCESS) return false;
  if (got == 0) JxlDecoderCloseInput(j.decoder);
  return got > 0;
}

// The first frame into the picture.
ReadStatus decode_picture(JxlRead& j, ByteSource& source) {
  const JxlMemoryManager memory{nullptr, on_alloc, on_free};
  j.decoder = JxlDecoderCreate(&memory);
  j.capacity = kInputBlock;
  j.input = static_cast<uint8_t*>(platform::heap_alloc(j.capacity));
  if (!j.decoder || !j.input) return ReadStatus::insufficient_memory;
  if (JxlDecoderSubscribeEvents(j.decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
      JXL_DEC_SUCCESS)
    return ReadStatus::insufficient_memory;
  j.held = source.read(j.input, j.capacity);
  const JxlSignature signature = JxlSignatureCheck(j.input, j.held);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
    return ReadStatus::not_standard_type;
  if (JxlDecoderSetInput(j.decoder, j.input, j.held) != JXL_DEC_SUCCESS)
    return ReadStatus::not_standard_type;
  bool ended = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(j.decoder);
    switch (status) {
      case JXL_DEC_NEED_MORE_INPUT:
        if (ended || !feed(j, source)) {
          if (!ended) {
            ended = true;
            continue;
          }
          // Cut short: whatever the decoder has drawn so far.
          if (j.picture) JxlDecoderFlushImage(j.decoder);
          return j.picture ? ReadStatus::unexpected_eof : ReadStatus::not_standard_type;
        }
        break;
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo basic;
        if (JxlDecoderGetBasicInfo(j.decoder, &basic) != JXL_DEC_SUCCESS)
          return ReadStatus::not_standard_type;
        // The library turns the picture by the file's orientation.
        const bool quarter = basic.orientation >= JXL_ORIENT_TRANSPOSE;
        const uint32_t width = quarter ? basic.ysize : basic.xsize;
        const uint32_t height = quarter ? basic.xsize : basic.ysize;
        if (width == 0 || height == 0) return ReadStatus::not_standard_type;
        if (width > uint32_t(kMaxDimension) || height > uint32_t(kMaxDimension))
          return ReadStatus::insufficient_memory;
        j.width = int32_t(width);
        j.height = int32_t(height);
        j.alpha = basic.alpha_bits > 0;
        j.picture = static_cast<uint8_t*>(platform::heap_calloc(size_t(width) * height, 3));
        j.out = static_cast<uint8_t*>(platform::heap_alloc(width));
        if (!j.picture || !j.out) return ReadStatus::insufficient_memory;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        const JxlPixelFormat format{j.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlDecoderSetImageOutCallback(j.decoder, &format, on_pixels, &j) != JXL_DEC_SUCCESS)
          return ReadStatus::error_reading;
        break;
      }
      case JXL_DEC_FULL_IMAGE:
      case JXL_DEC_SUCCESS:
        return j.picture ? ReadStatus::ok : ReadStatus::not_standard_type;
      case JXL_DEC_ERROR:
        return j.picture ? ReadStatus::error_reading : ReadStatus::not_standard_type;
      default:
        break;
    }
  }
}

void release(JxlRead* j) {
  if (!j) return;
  if (j->decoder) JxlDecoderDestroy(j->decoder);
  platform::heap_free(j->input);
  platform::heap_free(j->picture);
  platform::heap_free(j->out);
  j->~JxlRead();
  platform::heap_free(j);
  decodeState.formatRecord = nullptr;
}

const uint8_t* row_of(const JxlRead& j, int32_t y) {
  return j.picture + size_t(y) * size_t(j.width) * 3;
}

class TrueColour : public TrueColourRead {
 public:
  TrueColour(JxlRead& j, ByteSource& source, int16_t showSeconds, ReadStatus data_status)
      : j_(j), source_(source), showSeconds_(showSeconds), dataStatus_(data_status) {}
  ReadStatus first_read(ColourCounter& counter) override {
    counter.start();
    for (int32_t y = 0; y < j_.height; ++y) counter.count(row_of(j_, y), y + 1);
    counter.end();
    return ReadStatus::ok;
  }
  // A file cut short keeps the status of its data once shown.
  ReadStatus rows() override {
    const ReadStatus status = decode_and_show(source_, showSeconds_);
    return status == ReadStatus::ok ? dataStatus_ : status;
  }

 private:
  JxlRead& j_;
  ByteSource& source_;
  int16_t showSeconds_;
  ReadStatus dataStatus_;
};

}  // namespace

ReadStatus read_jxl(std::string_view name, int16_t showSeconds) {
  return read_image_file(name, showSeconds, read_jxl_data);
}

ReadStatus read_jxl_data(ByteSource& source, int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  void* block = platform::heap_alloc(sizeof(JxlRead));
  if (!block) return ReadStatus::insufficient_memory;
  auto* j = new (block) JxlRead;
  decodeState.formatRecord = j;
  ReadStatus status = decode_picture(*j, source);
  // A picture the decoder drew nothing of is no image to show.
  if ((status != ReadStatus::ok && status != ReadStatus::unexpected_eof) || !j->drawn) {
    if (status == ReadStatus::ok) status = ReadStatus::error_reading;
    release(j);
    return status;
  }
  info.width = int16_t(j->width);
  info.height = int16_t(j->height);
  info.left = 0;
  info.top = 0;
  info.flags = 0;
  info.kind = ImageKind::jxl;
  info.bits = 8;
  info.hasPalette = 1;
  set_orientation(1);
  TrueColour read(*j, source, showSeconds, status);
  status = read_true_colour(j->width, read);
  release(j);
  return status;
}

ReadStatus jxl_decode_rows(ByteSource&) {
  auto* j = static_cast<JxlRead*>(decodeState.formatRecord);
  if (!j || !j->picture || !decodeState.quantizer) return ReadStatus::not_standard_type;
  start_progress();
  report_progress();
  for (int32_t y = 0; y < j->height; ++y) {
    map_true_colour_row(row_of(*j, y), j->out);
    put_stored_row(j->out, y);
  }
  end_progress();
  return ReadStatus::ok;
}

}  // namespace decode
