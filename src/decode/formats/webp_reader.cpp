// The WebP reader, through libwebp: lossy and lossless still images and an
// animation's first frame, with alpha composited over black (the library's
// premultiplied output is exactly that), through the quantizer. The library
// decodes a whole picture at once, so the file and the decoded picture are
// held while the rows are quantized and stored; a file cut short keeps the
// rows its data gave.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <new>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "platform/platform.h"
#include "store/store.h"

namespace decode {

// The reader's entries, registered in readers.cpp.
ReadStatus read_webp(std::string_view name, int16_t showSeconds);
ReadStatus read_webp_data(ByteSource& source, int16_t showSeconds);
ReadStatus webp_decode_rows(ByteSource& source);

// One WebP file being read: its bytes and its decoded picture.
struct WebpRead {
  uint8_t* data = nullptr;           // the whole file, from the heap
  size_t size = 0;                   // its bytes
  uint8_t* pixels = nullptr;         // a still image: premultiplied red, green, blue, alpha
  WebPAnimDecoder* anim = nullptr;   // an animation's decoder, which owns its canvas
  const uint8_t* picture = nullptr;  // the rows to show: `pixels` or the canvas
  int32_t width = 0, height = 0;     // the picture's size
  int32_t rowsDecoded = 0;           // rows the data gave
  uint8_t* rgb = nullptr;            // one row as red, green, blue
  uint8_t* out = nullptr;            // one row of palette indices
};

namespace {

constexpr size_t kFirstBlock = 64 << 10;
constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold

// The whole file into one heap block.
ReadStatus read_whole(ByteSource& source, WebpRead& w) {
  size_t capacity = kFirstBlock;
  w.data = static_cast<uint8_t*>(platform::heap_alloc(capacity));
  if (!w.data) return ReadStatus::insufficient_memory;
  for (;;) {
    w.size += source.read(w.data + w.size, capacity - w.size);
    if (w.size < capacity) return ReadStatus::ok;
    auto* bigger = static_cast<uint8_t*>(platform::heap_alloc(capacity * 2));
    if (!bigger) return ReadStatus::insufficient_memory;
    std::memcpy(bigger, w.data, w.size);
    platform::heap_free(w.data);
    w.data = bigger;
    capacity *= 2;
  }
}

// A still image decoded into our block; data cut short gives the rows it
// held and status 6.
ReadStatus decode_still(WebpRead& w, const WebPBitstreamFeatures& features) {
  w.width = features.width;
  w.height = features.height;
  const size_t stride = size_t(w.width) * 4;
  w.pixels = static_cast<uint8_t*>(platform::heap_calloc(size_t(w.height), stride));
  if (!w.pixels) return ReadStatus::insufficient_memory;
  w.picture = w.pixels;
  WebPDecBuffer output;
  if (!WebPInitDecBuffer(&output)) return ReadStatus::not_standard_type;
  output.colorspace = MODE_rgbA;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = w.pixels;
  output.u.RGBA.stride = int(stride);
  output.u.RGBA.size = stride * size_t(w.height);
  WebPIDecoder* decoder = WebPINewDecoder(&output);
  if (!decoder) return ReadStatus::insufficient_memory;
  const VP8StatusCode code = WebPIUpdate(decoder, w.data, w.size);
  int last = 0;
  WebPIDecGetRGB(decoder, &last, nullptr, nullptr, nullptr);
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&output);
  w.rowsDecoded = last;
  if (code == VP8_STATUS_OK) {
    w.rowsDecoded = w.height;
    return ReadStatus::ok;
  }
  if (code == VP8_STATUS_SUSPENDED || code == VP8_STATUS_NOT_ENOUGH_DATA)
    return ReadStatus::unexpected_eof;
  return code == VP8_STATUS_OUT_OF_MEMORY ? ReadStatus::insufficient_memory
                                          : ReadStatus::error_reading;
}

// An animation's first frame, on its canvas.
ReadStatus decode_first_frame(WebpRead& w) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return ReadStatus::not_standard_type;
  options.color_mode = MODE_rgbA;
  options.use_threads = 0;
  WebPData data{w.data, w.size};
  w.anim = WebPAnimDecoderNew(&data, &options);
  if (!w.anim) return ReadStatus::error_reading;
  WebPAnimInfo anim_info;
  if (!WebPAnimDecoderGetInfo(w.anim, &anim_info)) return ReadStatus::error_reading;
  w.width = int32_t(anim_info.canvas_width);
  w.height = int32_t(anim_info.canvas_height);
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(w.anim, &canvas, &timestamp)) return ReadStatus::error_reading;
  w.picture = canvas;
  w.rowsDecoded = w.height;
  return ReadStatus::ok;
}

// The orientation of the file's EXIF chunk (1 without one); its colour
// profile, when it has one, is handed to the quantizer's conversion.
int file_orientation(const WebpRead& w) {
  WebPData data{w.data, w.size};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return 1;
  int orientation = 1;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    if (const int value = exif_orientation(chunk.chunk.bytes, chunk.chunk.size); value != 0)
      orientation = value;
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    set_colour_profile(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return orientation;
}

// Row `y` of the picture as red, green, blue (black past the decoded rows).
void row_rgb(const WebpRead& w, int32_t y, uint8_t* rgb) {
  if (y >= w.rowsDecoded) {
    std::memset(rgb, 0, size_t(w.width) * 3);
    return;
  }
  const uint8_t* p = w.picture + size_t(y) * size_t(w.width) * 4;
  for (int32_t x = 0; x < w.width; ++x, p += 4, rgb += 3) {
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
  }
}

void release(WebpRead* w) {
  if (!w) return;
  if (w->anim) WebPAnimDecoderDelete(w->anim);
  platform::heap_free(w->data);
  platform::heap_free(w->pixels);
  platform::heap_free(w->rgb);
  platform::heap_free(w->out);
  w->~WebpRead();
  platform::heap_free(w);
  decodeState.formatRecord = nullptr;
}

// The decoded picture through the quantizer; its first read is of the
// pixels held.
class TrueColour : public TrueColourRead {
 public:
  TrueColour(WebpRead& w, ByteSource& source, int16_t showSeconds, ReadStatus data_status)
      : w_(w), source_(source), showSeconds_(showSeconds), dataStatus_(data_status) {}
  ReadStatus first_read(ColourCounter& counter) override {
    counter.start();
    for (int32_t y = 0; y < w_.rowsDecoded; ++y) {
      row_rgb(w_, y, w_.rgb);
      counter.count(w_.rgb, y + 1);
    }
    counter.end();
    return ReadStatus::ok;
  }
  // A file cut short keeps the status of its data once shown.
  ReadStatus rows() override {
    const ReadStatus status = decode_and_show(source_, showSeconds_);
    return status == ReadStatus::ok ? dataStatus_ : status;
  }

 private:
  WebpRead& w_;
  ByteSource& source_;
  int16_t showSeconds_;
  ReadStatus dataStatus_;
};

ReadStatus decode_picture(ByteSource& source, WebpRead& w) {
  ReadStatus status = read_whole(source, w);
  if (status != ReadStatus::ok) return status;
  WebPBitstreamFeatures features;
  const VP8StatusCode code = WebPGetFeatures(w.data, w.size, &features);
  if (code == VP8_STATUS_NOT_ENOUGH_DATA)
    return w.size >= 12 ? ReadStatus::unexpected_eof : ReadStatus::not_standard_type;
  if (code != VP8_STATUS_OK) return ReadStatus::not_standard_type;
  if (features.width > kMaxDimension || features.height > kMaxDimension)
    return ReadStatus::insufficient_memory;
  status = features.has_animation ? decode_first_frame(w) : decode_still(w, features);
  if (status != ReadStatus::ok && status != ReadStatus::unexpected_eof) return status;
  w.rgb = static_cast<uint8_t*>(platform::heap_alloc(size_t(w.width) * 3));
  w.out = static_cast<uint8_t*>(platform::heap_alloc(size_t(w.width)));
  if (!w.rgb || !w.out) return ReadStatus::insufficient_memory;
  return status;
}

}  // namespace

ReadStatus read_webp(std::string_view name, int16_t showSeconds) {
  return read_image_file(name, showSeconds, read_webp_data);
}

ReadStatus read_webp_data(ByteSource& source, int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  void* block = platform::heap_alloc(sizeof(WebpRead));
  if (!block) return ReadStatus::insufficient_memory;
  auto* w = new (block) WebpRead;
  decodeState.formatRecord = w;
  ReadStatus status = decode_picture(source, *w);
  // A picture without a single decoded row is no image to show.
  if ((status != ReadStatus::ok && status != ReadStatus::unexpected_eof) || w->rowsDecoded == 0) {
    if (status == ReadStatus::ok) status = ReadStatus::error_reading;
    release(w);
    return status;
  }
  const ReadStatus data_status = status;
  info.width = int16_t(w->width);
  info.height = int16_t(w->height);
  info.left = 0;
  info.top = 0;
  info.flags = 0;
  info.kind = ImageKind::webp;
  info.bits = 8;
  info.hasPalette = 1;
  set_orientation(file_orientation(*w));

  TrueColour read(*w, source, showSeconds, data_status);
  status = read_true_colour(w->width, read);
  release(w);
  return status;
}

ReadStatus webp_decode_rows(ByteSource&) {
  auto* w = static_cast<WebpRead*>(decodeState.formatRecord);
  if (!w || !w->picture || !decodeState.quantizer) return ReadStatus::not_standard_type;
  start_progress();
  report_progress();
  for (int32_t y = 0; y < w->height; ++y) {
    row_rgb(*w, y, w->rgb);
    map_true_colour_row(w->rgb, w->out);
    put_stored_row(w->out, y);
  }
  end_progress();
  return ReadStatus::ok;
}

}  // namespace decode
