// The WebP reader, through libwebp: lossless and lossy still images and an
// animation's first frame, with alpha composited over black (the library's
// premultiplied output is exactly that), through the quantizer. The file is
// read up to its RIFF size. A still picture is decoded incrementally, a
// few kilobytes of data at a time, into a work area beside the image store
// (conventional memory, or the swap directory's unnamed file, whose decoded
// rows go back to the disk as they come); a file cut short keeps the rows
// its data gave. What the library holds of its own (a lossless picture's
// pixels, an alpha plane, an animation's canvases) is counted against the
// machine's memory first, and a picture whose library memory does not fit
// ends with "Insufficient Memory".
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "platform/platform.h"
#include "store/drivers.h"
#include "store/store.h"

namespace decode {

namespace {

// One WebP file being read: its bytes and its decoded picture, given back
// when the read ends.
struct WebpRead {
  WebpRead() = default;
  WebpRead(const WebpRead&) = delete;
  WebpRead& operator=(const WebpRead&) = delete;
  ~WebpRead();

  uint8_t* data = nullptr;           // the file up to its RIFF size, from the heap
  size_t size = 0;                   // its bytes
  store::WorkArea area;              // a still image: premultiplied red, green, blue, alpha
  WebPAnimDecoder* anim = nullptr;   // an animation's decoder, which owns its canvas
  const uint8_t* picture = nullptr;  // the rows to show: the area or the canvas
  int32_t width = 0, height = 0;     // the picture's size
  int32_t rowsDecoded = 0;           // rows the data gave
  void* countedBlock = nullptr;      // the library's own memory, counted in the heap
  int16_t countedXms = -1;           // or in an XMS block; -1 when none
  uint8_t* rgb = nullptr;            // one row as red, green, blue
};

WebpRead::~WebpRead() {
  if (anim) WebPAnimDecoderDelete(anim);
  platform::heap_free(data);
  store::work_area_release(&area);
  platform::heap_free(countedBlock);
  if (countedXms != -1) store::xms_free(countedXms);
  platform::heap_free(rgb);
}

constexpr size_t kFirstBlock = 64 << 10;
constexpr size_t kFeedBytes = 4096;       // data handed to the decoder at a time
constexpr int32_t kMaxDimension = 32767;  // what ImageInfo can hold
constexpr size_t kRiffHeader = 8;         // "RIFF" and the size that follows

// The bytes a RIFF header says the file has, or 0 when it is no RIFF header.
size_t riff_length(const uint8_t* p, size_t size) {
  if (size < 12 || std::memcmp(p, "RIFF", 4) != 0) return 0;
  const size_t length = size_t(p[4]) | size_t(p[5]) << 8 | size_t(p[6]) << 16 | size_t(p[7]) << 24;
  return length + kRiffHeader + (length & 1);
}

// The file into one heap block, up to the end its RIFF header gives (what
// follows is no part of it, however long).
ReadStatus read_riff(ByteSource& source, WebpRead& w) {
  size_t capacity = kFirstBlock;
  w.data = static_cast<uint8_t*>(platform::heap_alloc(capacity));
  if (!w.data) return ReadStatus::insufficient_memory;
  w.size = source.read(w.data, 12);
  size_t limit = riff_length(w.data, w.size);
  if (limit == 0) limit = capacity;  // not RIFF: the first block tells the library enough
  for (;;) {
    const size_t end = std::min(capacity, limit);
    const size_t want = end > w.size ? end - w.size : 0;
    const size_t got = want > 0 ? source.read(w.data + w.size, want) : 0;
    w.size += got;
    if (got < want || w.size >= limit) return ReadStatus::ok;
    auto* bigger = static_cast<uint8_t*>(platform::heap_alloc(capacity * 2));
    if (!bigger) return ReadStatus::insufficient_memory;
    std::memcpy(bigger, w.data, w.size);
    platform::heap_free(w.data);
    w.data = bigger;
    capacity *= 2;
  }
}

// Counts `bytes` that the library allocates for itself against the
// machine, for as long as the read holds them: an untouched heap block of
// what conventional memory can spare (it keeps room for the read's own
// blocks), and an XMS block of the rest. False when the machine has not
// that much.
bool count_library_memory(WebpRead& w, uint64_t bytes) {
  constexpr uint64_t kKeptFree = 4 << 20;
  const uint64_t free_bytes = platform::heap_free_bytes();
  const uint64_t spare = free_bytes > kKeptFree ? free_bytes - kKeptFree : 0;
  const uint64_t in_heap = std::min(bytes, spare);
  if (in_heap > 0) {
    w.countedBlock = platform::heap_alloc(size_t(in_heap));
    if (!w.countedBlock) return false;
  }
  const uint64_t rest = bytes - in_heap;
  if (rest == 0) return true;
  const uint64_t kb = rest / 1024 + 1;
  if (kb > 0xFFFF || uint64_t(store::xms_available_kb()) < kb) return false;
  w.countedXms = store::xms_allocate(uint16_t(kb));
  return w.countedXms != -1;
}

// A still image decoded into the work area, its data fed a little at a
// time; data cut short gives the rows it held and status 6.
ReadStatus decode_still(WebpRead& w, const WebPBitstreamFeatures& features) {
  w.width = features.width;
  w.height = features.height;
  const uint64_t pixels = uint64_t(w.width) * uint64_t(w.height);
  // A lossless picture is decoded whole inside the library; a lossy one
  // keeps its alpha plane whole.
  const uint64_t own = features.format == 2 ? pixels * 4 : features.has_alpha ? pixels : 0;
  if (own > 0 && !count_library_memory(w, own)) return ReadStatus::insufficient_memory;
  const size_t stride = size_t(w.width) * 4;
  if (!store::work_area_create(&w.area, uint64_t(stride) * uint64_t(w.height)))
    return ReadStatus::insufficient_memory;
  w.picture = w.area.bytes;
  WebPDecBuffer output;
  if (!WebPInitDecBuffer(&output)) return ReadStatus::not_standard_type;
  output.colorspace = MODE_rgbA;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = w.area.bytes;
  output.u.RGBA.stride = int(stride);
  output.u.RGBA.size = w.area.size;
  WebPIDecoder* decoder = WebPINewDecoder(&output);
  if (!decoder) return ReadStatus::insufficient_memory;
  VP8StatusCode code = VP8_STATUS_SUSPENDED;
  int last = 0, dropped = 0;
  for (size_t fed = 0; fed < w.size && code == VP8_STATUS_SUSPENDED;) {
    fed = std::min(w.size, fed + kFeedBytes);
    code = WebPIUpdate(decoder, w.data, fed);
    platform::poll_interrupt();
    // Finished rows go to the disk when the area is the swap file's.
    if (WebPIDecGetRGB(decoder, &last, nullptr, nullptr, nullptr) && last > dropped) {
      store::work_area_done_with(w.area, size_t(dropped) * stride, size_t(last - dropped) * stride);
      dropped = last;
    }
  }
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

// An animation's first frame, on its canvas. The decoder holds the canvas
// twice (the frame and the one before, disposed) and a frame's own pixels,
// all counted first.
ReadStatus decode_first_frame(WebpRead& w) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return ReadStatus::not_standard_type;
  options.color_mode = MODE_rgbA;
  options.use_threads = 0;
  WebPData data{w.data, w.size};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return ReadStatus::error_reading;
  const uint64_t canvas = uint64_t(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH)) *
                          uint64_t(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT)) * 4;
  WebPDemuxDelete(demux);
  if (!count_library_memory(w, canvas * 3)) return ReadStatus::insufficient_memory;
  w.anim = WebPAnimDecoderNew(&data, &options);
  if (!w.anim) return ReadStatus::error_reading;
  WebPAnimInfo anim_info;
  if (!WebPAnimDecoderGetInfo(w.anim, &anim_info)) return ReadStatus::error_reading;
  w.width = int32_t(anim_info.canvas_width);
  w.height = int32_t(anim_info.canvas_height);
  uint8_t* canvas_rows = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(w.anim, &canvas_rows, &timestamp)) return ReadStatus::error_reading;
  w.picture = canvas_rows;
  w.rowsDecoded = w.height;
  return ReadStatus::ok;
}

// The orientation of the file's EXIF chunk (1 without one) and its ICCP
// chunk's colour profile, which lies in the file's bytes the read holds.
void file_metadata(const WebpRead& w, ImageHeader& header) {
  WebPData data{w.data, w.size};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    if (const int value = exif_orientation(chunk.chunk.bytes, chunk.chunk.size); value != 0)
      header.orientation = value;
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    header.profile = chunk.chunk.bytes;
    header.profileSize = chunk.chunk.size;
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
}

// Row `y` of the picture as red, green, blue (black past the decoded rows).
// The rows before it go back to the disk when the area is the swap file's.
void row_rgb(const WebpRead& w, int32_t y, uint8_t* rgb) {
  const size_t stride = size_t(w.width) * 4;
  if (y > 0 && !w.anim) store::work_area_done_with(w.area, size_t(y - 1) * stride, stride);
  if (y >= w.rowsDecoded) {
    std::memset(rgb, 0, size_t(w.width) * 3);
    return;
  }
  const uint8_t* p = w.picture + size_t(y) * stride;
  for (int32_t x = 0; x < w.width; ++x, p += 4, rgb += 3) {
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
  }
}

ReadStatus decode_picture(ByteSource& source, WebpRead& w) {
  ReadStatus status = read_riff(source, w);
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
  if (!w.rgb) return ReadStatus::insufficient_memory;
  return status;
}

// The reader of one file: the whole picture is decoded with its header,
// and its rows are given from what the data held. The file's record is a
// block of the machine's heap, counted with the read's other memory.
class WebpReader final : public ImageReader {
 public:
  explicit WebpReader(const ReadOptions& options) : twoPass_(options.twoPass) {}
  WebpReader(const WebpReader&) = delete;
  WebpReader& operator=(const WebpReader&) = delete;
  ~WebpReader() override;
  ReadStatus header(ByteSource& source, ImageHeader& header, ReaderSink& sink) override;
  ReadStatus rows(ByteSource& source, ImageHeader& header, RowSink& rows) override;
  ReadStatus again(ByteSource& source, ImageHeader& header) override;

 private:
  WebpRead* w_ = nullptr;  // made by the header
  bool twoPass_;
  bool counting_ = false;                   // the next rows are the first of two passes
  ReadStatus dataStatus_ = ReadStatus::ok;  // what the data gave: ok, or cut short
};

WebpReader::~WebpReader() {
  if (!w_) return;
  w_->~WebpRead();
  platform::heap_free(w_);
}

ReadStatus WebpReader::header(ByteSource& source, ImageHeader& header, ReaderSink&) {
  if (w_) return ReadStatus::not_standard_type;  // a WebP file holds one picture
  void* block = platform::heap_alloc(sizeof(WebpRead));
  if (!block) return ReadStatus::insufficient_memory;
  w_ = new (block) WebpRead;
  WebpRead& w = *w_;
  const ReadStatus status = decode_picture(source, w);
  // A picture without a single decoded row is no image to show.
  if ((status != ReadStatus::ok && status != ReadStatus::unexpected_eof) || w.rowsDecoded == 0)
    return status == ReadStatus::ok ? ReadStatus::error_reading : status;
  dataStatus_ = status;
  header.picture(ImageKind::webp, w.width, w.height, 8);
  header.trueColour = true;
  file_metadata(w, header);
  counting_ = twoPass_;
  return ReadStatus::ok;
}

// The colours of two passes are counted from the rows the data gave; the
// store has every row, black past them. A file cut short keeps the status
// of its data once shown.
ReadStatus WebpReader::rows(ByteSource&, ImageHeader&, RowSink& rows) {
  if (!w_ || !w_->picture || !w_->rgb) return ReadStatus::not_standard_type;
  WebpRead& w = *w_;
  const int32_t given = counting_ ? w.rowsDecoded : w.height;
  rows.begin();
  for (int32_t y = 0; y < given; ++y) {
    row_rgb(w, y, w.rgb);
    rows.put(w.rgb, y);
  }
  rows.end();
  return dataStatus_;
}

// The picture stays decoded: its rows are given again as they are.
ReadStatus WebpReader::again(ByteSource&, ImageHeader&) {
  counting_ = false;
  return ReadStatus::ok;
}

}  // namespace

std::unique_ptr<ImageReader> make_webp_reader(const ReadOptions& options) {
  return std::make_unique<WebpReader>(options);
}

}  // namespace decode
