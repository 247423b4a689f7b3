// The JPEG XL reader, through libjxl: lossy and lossless files, the first
// frame, turned by the file's own orientation (the library's), alpha over
// black, through the quantizer.
//
// The file is fed to the decoder a block at a time. The decoder's memory
// comes partly from the program's heap (its image planes it takes for
// itself), and a block of the picture's size is held in the heap while it
// works, so that the machine's memory bounds the pictures it is given. Its
// pixels arrive through the output callback, a run of a row at a time,
// into one red, green, blue picture in a work area beside the image store
// (conventional memory, or the swap directory's unnamed file, whose rows go
// back to the disk once the decoder has left them behind, and again once
// given); the rows are then given from there, once or twice.
//
// libjxl is loaded the first time a JPEG XL file is read (it pulls in
// Brotli and Highway, whose start-up no other run should pay for); where
// it cannot be, each such file is one the reader cannot decode.
#include <jxl/decode.h>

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
constexpr size_t kInputBlock = 64 << 10;
// Rows the decoder may still be drawing behind the latest it drew (its
// groups are at most 1024 pixels high), and how many rows behind those go
// back to the disk at a time.
constexpr size_t kDrawingRows = 1024;
constexpr size_t kBatchRows = 64;

// The functions of libjxl the reader calls.
#define SKIMMO_JXL_FUNCTIONS(F)    \
  F(JxlDecoderCloseInput)          \
  F(JxlDecoderCreate)              \
  F(JxlDecoderDestroy)             \
  F(JxlDecoderFlushImage)          \
  F(JxlDecoderGetBasicInfo)        \
  F(JxlDecoderProcessInput)        \
  F(JxlDecoderReleaseInput)        \
  F(JxlDecoderSetImageOutCallback) \
  F(JxlDecoderSetInput)            \
  F(JxlDecoderSubscribeEvents)     \
  F(JxlSignatureCheck)
struct JxlFunctions {
  SKIMMO_LIBRARY_TABLE(SKIMMO_JXL_FUNCTIONS)
};
#undef SKIMMO_JXL_FUNCTIONS

// The library, loaded at the first file that needs it, for the rest of
// the run: the process's, not the virtual PC's, so no reset forgets it.
platform::LazyLibrary<JxlFunctions> jxlLibrary{SKIMMO_LIBJXL_SONAME};

void* on_alloc(void*, size_t size) {
  return platform::heap_alloc(size);
}
void on_free(void*, void* block) {
  platform::heap_free(block);
}

// The reader of one file: the first frame decoded into the work area at
// its header, then its rows given.
class JxlReader final : public ImageReader {
 public:
  ~JxlReader() override;
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource&, ImageHeader&) override {
    return picture_.bytes ? ReadStatus::ok : ReadStatus::error_reading;
  }

 private:
  static void on_pixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels);
  bool feed(ByteSource& source);
  ReadStatus decode_picture(ByteSource& source);
  size_t row_bytes() const { return size_t(width_) * 3; }

  const JxlFunctions* lib_ = nullptr;  // the library's functions, once loaded
  JxlDecoder* decoder_ = nullptr;      // made only once they are
  uint8_t* input_ = nullptr;           // the block of the file the decoder works on, from the heap
  size_t capacity_ = 0, held_ = 0;
  int32_t width_ = 0, height_ = 0;  // the picture upright
  bool alpha_ = false;
  bool drawn_ = false;       // pixels reached the picture
  void* reserve_ = nullptr;  // the heap's share of the decoder's memory while it works
  store::WorkArea picture_;  // red, green, blue, top row first
  size_t givenBack_ = 0;     // rows gone back to the disk while decoding
  ReadStatus dataStatus_ = ReadStatus::ok;  // a file cut short keeps its status once shown
};

JxlReader::~JxlReader() {
  if (decoder_) lib_->JxlDecoderDestroy(decoder_);
  platform::heap_free(input_);
  platform::heap_free(reserve_);
  store::work_area_release(&picture_);
}

// A run of `count` pixels of row `y` from column `x`.
void JxlReader::on_pixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  auto* j = static_cast<JxlReader*>(opaque);
  if (y >= size_t(j->height_) || x >= size_t(j->width_)) return;
  if (count > size_t(j->width_) - x) count = size_t(j->width_) - x;
  const auto* p = static_cast<const uint8_t*>(pixels);
  uint8_t* to = j->picture_.bytes + y * j->row_bytes() + x * 3;
  if (!j->alpha_) {
    std::memcpy(to, p, count * 3);
  } else {
    for (size_t i = 0; i < count; ++i, p += 4, to += 3)
      for (int c = 0; c < 3; ++c) to[c] = uint8_t((p[c] * p[3] + 127) / 255);
  }
  j->drawn_ = true;
  // Rows far enough behind are finished: they go back to the disk.
  if (y >= j->givenBack_ + kDrawingRows + kBatchRows) {
    const size_t upto = y - kDrawingRows;
    store::work_area_done_with(j->picture_, j->givenBack_ * j->row_bytes(),
                               (upto - j->givenBack_) * j->row_bytes());
    j->givenBack_ = upto;
  }
}

// More of the file behind what the decoder has not used; false at its end.
bool JxlReader::feed(ByteSource& source) {
  const size_t unused = lib_->JxlDecoderReleaseInput(decoder_);
  if (unused > 0 && unused < held_) std::memmove(input_, input_ + (held_ - unused), unused);
  held_ = unused;
  if (held_ == capacity_) {
    auto* bigger = static_cast<uint8_t*>(platform::heap_alloc(capacity_ * 2));
    if (!bigger) return false;
    std::memcpy(bigger, input_, held_);
    platform::heap_free(input_);
    input_ = bigger;
    capacity_ *= 2;
  }
  const size_t got = source.read(input_ + held_, capacity_ - held_);
  held_ += got;
  if (lib_->JxlDecoderSetInput(decoder_, input_, held_) != JXL_DEC_SUCCESS) return false;
  if (got == 0) lib_->JxlDecoderCloseInput(decoder_);
  return got > 0;
}

// The first frame into the picture.
ReadStatus JxlReader::decode_picture(ByteSource& source) {
  const JxlMemoryManager memory{nullptr, on_alloc, on_free};
  decoder_ = lib_->JxlDecoderCreate(&memory);
  capacity_ = kInputBlock;
  input_ = static_cast<uint8_t*>(platform::heap_alloc(capacity_));
  if (!decoder_ || !input_) return ReadStatus::insufficient_memory;
  if (lib_->JxlDecoderSubscribeEvents(decoder_, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
      JXL_DEC_SUCCESS)
    return ReadStatus::insufficient_memory;
  held_ = source.read(input_, capacity_);
  const JxlSignature signature = lib_->JxlSignatureCheck(input_, held_);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
    return ReadStatus::not_standard_type;
  if (lib_->JxlDecoderSetInput(decoder_, input_, held_) != JXL_DEC_SUCCESS)
    return ReadStatus::not_standard_type;
  bool ended = false;
  for (;;) {
    const JxlDecoderStatus status = lib_->JxlDecoderProcessInput(decoder_);
    switch (status) {
      case JXL_DEC_NEED_MORE_INPUT:
        if (ended || !feed(source)) {
          if (!ended) {
            ended = true;
            continue;
          }
          // Cut short: whatever the decoder has drawn so far.
          if (picture_.bytes) lib_->JxlDecoderFlushImage(decoder_);
          return picture_.bytes ? ReadStatus::unexpected_eof : ReadStatus::not_standard_type;
        }
        break;
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo basic;
        if (lib_->JxlDecoderGetBasicInfo(decoder_, &basic) != JXL_DEC_SUCCESS)
          return ReadStatus::not_standard_type;
        // The library turns the picture by the file's orientation.
        const bool quarter = basic.orientation >= JXL_ORIENT_TRANSPOSE;
        const uint32_t width = quarter ? basic.ysize : basic.xsize;
        const uint32_t height = quarter ? basic.xsize : basic.ysize;
        if (width == 0 || height == 0) return ReadStatus::not_standard_type;
        if (width > uint32_t(kMaxDimension) || height > uint32_t(kMaxDimension))
          return ReadStatus::insufficient_memory;
        width_ = int32_t(width);
        height_ = int32_t(height);
        alpha_ = basic.alpha_bits > 0;
        reserve_ = platform::heap_alloc(row_bytes() * height);
        if (!reserve_ || !store::work_area_create(&picture_, uint64_t(row_bytes()) * height))
          return ReadStatus::insufficient_memory;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        const JxlPixelFormat format{alpha_ ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (lib_->JxlDecoderSetImageOutCallback(decoder_, &format, on_pixels, this) !=
            JXL_DEC_SUCCESS)
          return ReadStatus::error_reading;
        break;
      }
      case JXL_DEC_FULL_IMAGE:
      case JXL_DEC_SUCCESS:
        return picture_.bytes ? ReadStatus::ok : ReadStatus::not_standard_type;
      case JXL_DEC_ERROR:
        return picture_.bytes ? ReadStatus::error_reading : ReadStatus::not_standard_type;
      default:
        break;
    }
  }
}

ReadStatus JxlReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  // Without the library no JPEG XL file can be decoded (loaded before its
  // calls are quietened, so that a failure is told).
  lib_ = jxlLibrary.functions();
  if (!lib_) return ReadStatus::not_standard_type;
  ReadStatus status;
  {
    const QuietLibrary quiet;
    status = decode_picture(source);
  }
  // The decoder is done: its memory goes back, and the picture to the disk.
  if (decoder_) lib_->JxlDecoderDestroy(decoder_);
  decoder_ = nullptr;
  platform::heap_free(input_);
  input_ = nullptr;
  platform::heap_free(reserve_);
  reserve_ = nullptr;
  store::work_area_done_with(picture_, 0, picture_.size);
  // A picture the decoder drew nothing of is no image to show.
  if ((status != ReadStatus::ok && status != ReadStatus::unexpected_eof) || !drawn_)
    return status == ReadStatus::ok ? ReadStatus::error_reading : status;
  dataStatus_ = status;
  header.picture(ImageKind::jxl, width_, height_, 8);
  header.trueColour = true;
  header.orientation = 1;
  return ReadStatus::ok;
}

ReadStatus JxlReader::rows(ByteSource&, ImageHeader&, RowSink& rows) {
  if (!picture_.bytes) return ReadStatus::not_standard_type;
  rows.begin();
  for (int32_t y = 0; y < height_; ++y) {
    // The rows before this one go back to the disk when the area is the swap file's.
    if (y > 0) store::work_area_done_with(picture_, size_t(y - 1) * row_bytes(), row_bytes());
    rows.put(picture_.bytes + size_t(y) * row_bytes(), y);
  }
  rows.end();
  return dataStatus_;
}

}  // namespace

std::unique_ptr<ImageReader> make_jxl_reader(const ReadOptions&) {
  return std::make_unique<JxlReader>();
}

}  // namespace decode
