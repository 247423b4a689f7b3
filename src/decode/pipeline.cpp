// The load pipeline every image goes through: dispatch by file type, the
// opening of the file, reserving the store, running the format's decoder,
// and handing the stored image to the reader sink; then the read status and
// the release of what the image held.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"
#include "decode/quantize.h"
#include "input/input.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/store.h"

namespace decode {

DecodeState decodeState;
DecodeHooks decodeHooks;

namespace {

// The program's screens, the sink when no other is set. It holds nothing.
ScreenSink screenSink;

constexpr const char* kStatusMessages[] = {
    "Read Ok",
    "Error opening file",
    "File is not of standard type",
    "Error reading file",
    "Insufficient Memory",
    "Lost place between blocks",
    "Unexpected end of file",
    "Bad LZW code",
    "Bad first code",
    "Bad symbol size",
    "Wrong number of bits",
};
static_assert(std::size(kStatusMessages) == static_cast<size_t>(ReadStatus::wrong_bits) + 1);

// Bytes the store must take for the image described now; -1 when the size
// cannot be held (a dimension beyond 32767, or more than 2 GB).
int64_t image_bytes(const ImageInfo& info) {
  if (info.width < 0 || info.height < 0) return -1;
  int64_t bytes = int64_t(info.width) * info.height;
  if (info.bits == 24) bytes *= 3;
  return bytes > std::numeric_limits<int32_t>::max() ? -1 : bytes;
}

// The true-colour images go through the one quantizer, whose life cycle
// runs here and nowhere else: made for the image's stored width, with two
// passes a first read of every row into its histogram under the quantizing
// screen, the palette chosen and taken into imageInfo, the rows mapped to
// it, and the quantizer given back.

void end_true_colour() {
  if (Quantizer* q = decodeState.quantizer) {
    quantizer_end(*q);
    platform::heap_free(q);
    decodeState.quantizer = nullptr;
  }
}

// False when the heap cannot give the quantizer.
bool begin_true_colour(int32_t width) {
  end_true_colour();
  auto* q = static_cast<Quantizer*>(platform::heap_alloc(sizeof(Quantizer)));
  if (!q || !quantizer_begin(*q, width, settings::settings.twoPassQuantize)) {
    platform::heap_free(q);
    return false;
  }
  decodeState.quantizer = q;
  return true;
}

void choose_true_colour_palette() {
  Quantizer& q = *decodeState.quantizer;
  quantizer_choose_palette(q);
  ImageInfo& info = imageInfo;
  info.palette.fill(0);
  std::memcpy(info.palette.data(), q.palette, size_t(q.colours) * 3);
  info.colors = 256;
  info.hasPalette = 1;
}

// One row of the image being read to palette indices, dithered.
void map_true_colour_row(const uint8_t* rgb, uint8_t* out) {
  quantizer_map_row(*decodeState.quantizer, to_srgb(rgb, decodeState.quantizer->width), out);
}

// The rows of an image into the store: turned upright, the decoding bar
// moved, and true colour mapped to the quantizer's palette on the way.
class StoreRows final : public RowSink {
 public:
  explicit StoreRows(uint8_t* mapped) : mapped_(mapped) {}
  void begin() override {
    start_progress();
    report_progress();
  }
  void put(const uint8_t* pixels, int32_t row) override {
    if (mapped_) {
      map_true_colour_row(pixels, mapped_);
      pixels = mapped_;
    }
    put_stored_row(pixels, row);
  }
  void end() override { end_progress(); }

 private:
  uint8_t* mapped_;  // a row of indices for true colour; null for palette rows
};

// The rows of the first of two passes, kept as the reader gave them (before
// any profile conversion or turning) so that the second pass maps them
// without decoding the file again. They lie in a work area taken at the
// first row, when the reader's own memory for the image is already held:
// in the heap only when it leaves room there for the store and the row
// buffer beside it, else in the swap directory's unnamed file when the disk
// keeps room for a swap-file store too, so that the store goes where it
// would have gone without them. When neither can be had, or a row comes
// out of order, nothing is kept and the reader gives its rows again.
class KeptRows {
 public:
  KeptRows(int32_t width, int32_t height)
      : rowBytes_(size_t(width) * 3),
        height_(height),
        batchRows_(int32_t(std::clamp<size_t>(kBatchBytes / (rowBytes_ ? rowBytes_ : 1), 1, 64))) {}
  KeptRows(const KeptRows&) = delete;
  KeptRows& operator=(const KeptRows&) = delete;
  ~KeptRows() { store::work_area_release(&area_); }

  // Keeps one row of the pass; rows must come in order from the top.
  void put(const uint8_t* pixels, int32_t row) {
    if (given_up_) return;
    if (row != kept_ || row >= height_ || (!area_.bytes && !take_area())) {
      give_up();
      return;
    }
    std::memcpy(area_.bytes + size_t(row) * rowBytes_, pixels, rowBytes_);
    ++kept_;
    if (kept_ % batchRows_ == 0) done_with_batch(kept_ - 1);
  }
  void ended() { ended_ = !given_up_; }
  // Every row the pass gave is here: the second pass needs no reader.
  bool whole() const { return !given_up_ && area_.bytes; }
  // The kept rows into `rows`, with the calls around them that the reader
  // made, and the pass's status; each batch of rows goes back to the disk
  // behind the rows that follow it.
  ReadStatus replay(RowSink& rows, ReadStatus status) {
    rows.begin();
    for (int32_t y = 0; y < kept_; ++y) {
      rows.put(area_.bytes + size_t(y) * rowBytes_, y);
      if ((y + 1) % batchRows_ == 0 || y + 1 == kept_) done_with_batch(y);
    }
    if (ended_) rows.end();
    return status;
  }

 private:
  // The rows given back to the disk at a time: about this many bytes.
  static constexpr size_t kBatchBytes = 256 * 1024;
  // And the bytes before them once more: the host may have mapped them back
  // in with the pages it read around the last ones.
  static constexpr size_t kBehindBytes = 2 * 1024 * 1024;

  bool take_area() {
    const uint64_t bytes = uint64_t(rowBytes_) * uint64_t(height_);
    const int64_t image = image_bytes(imageInfo);
    if (bytes == 0 || image < 0) return false;
    // The store, the row buffer and the heap's own reserve beside the rows.
    const uint64_t beside = uint64_t(image) + uint64_t(imageInfo.width) * 10 + kHeapMargin +
                            uint64_t(store::kMemoryReserve);
    if (platform::heap_free_bytes() > bytes + beside) return store::work_area_create(&area_, bytes);
    if (uint64_t(store::swap_available_kb()) * 1024 <= bytes + uint64_t(image) + kHeapMargin)
      return false;
    platform::FileMemory file;
    if (!platform::file_memory_map(store::swap_directory(), size_t(bytes), &file)) return false;
    area_ = {file.bytes, file.size, true, file};
    return true;
  }
  void give_up() {
    given_up_ = true;
    store::work_area_release(&area_);
  }
  // The batch of rows that holds row `y`, up to it.
  void done_with_batch(int32_t y) {
    const size_t end = size_t(y + 1) * rowBytes_;
    const size_t from = size_t(y / batchRows_ * batchRows_) * rowBytes_;
    const size_t start = from > kBehindBytes ? from - kBehindBytes : 0;
    store::work_area_done_with(area_, start, end - start);
  }

  static constexpr uint64_t kHeapMargin = 64 * 1024;  // the heap blocks' own bookkeeping
  store::WorkArea area_;
  size_t rowBytes_;
  int32_t height_;
  int32_t batchRows_;
  int32_t kept_ = 0;  // rows kept, from the top
  bool ended_ = false;
  bool given_up_ = false;
};

// The first of two passes: each row counted into the quantizer's histogram
// under the quantizing screen, whose bar runs over the upright rows, and
// kept when `kept` is given.
class CountRows final : public RowSink {
 public:
  explicit CountRows(KeptRows* kept) : kept_(kept) {}
  // The quantizing screen: its heading and bar over the image's rows.
  void start() {
    input::set_context(input::ScreenContext::quantizing);
    begin_progress(imageInfo.height);
    imageInfo.totalBytes = int32_t(imageInfo.width) * imageInfo.height;
    report_progress();
  }
  void put(const uint8_t* pixels, int32_t row) override {
    platform::poll_interrupt();  // the counting pass is stoppable as the decoding is
    if (kept_) kept_->put(pixels, row);
    quantizer_count(*decodeState.quantizer, to_srgb(pixels, decodeState.quantizer->width));
    store::rows_put = uint16_t(upright_rows(++given_));
    if (store::progress_step == 0 || store::rows_put % store::progress_step == 0) report_progress();
  }
  // The bar completed, so that the decoding screen starts afresh.
  void finish() {
    input::set_context(input::ScreenContext::viewer);
    store::rows_put = uint16_t(imageInfo.height + 1);
    report_progress();
  }
  // The screen is the pipeline's, around the whole pass.
  void begin() override {}
  void end() override {
    if (kept_) kept_->ended();
  }

 private:
  KeptRows* kept_;
  int32_t given_ = 0;
};

// Whether the second of two passes takes the rows the first kept. The PNG
// and PCX readers decode the file again for it. The others stay with their
// own second pass: the WebP, HEIF, AVIF and JPEG XL readers hold the
// decoded picture already; the TIFF reader's first pass ends quietly at a
// row it cannot read, whose error only the second reports; the JPEG
// library's first pass leaves the end of the data unread, which its second
// reads and reports on.
bool keeps_rows(image::ImageKind kind) {
  return kind == image::ImageKind::png || kind == image::ImageKind::pcx;
}

// The rows of a true-colour image through the quantizer: with two passes a
// first read counts them, then the palette is chosen and the rows mapped
// into the store, from the rows the first pass kept or read again. A first
// pass cut short counts what it had, and the second gives those rows with
// the same status.
ReadStatus show_true_colour(ImageReader& reader, ByteSource& source, ImageHeader& header,
                            int16_t showSeconds) {
  const int32_t width = decodeState.orientation.storedWidth;
  auto* mapped = static_cast<uint8_t*>(platform::heap_alloc(size_t(width > 0 ? width : 1)));
  if (!mapped || !begin_true_colour(width)) {
    platform::heap_free(mapped);
    return ReadStatus::insufficient_memory;
  }
  ReadStatus status = ReadStatus::ok;
  std::optional<KeptRows> kept;
  if (decodeState.quantizer->twoPass) {
    if (keeps_rows(header.info.kind)) kept.emplace(width, decodeState.orientation.storedHeight);
    CountRows count(kept ? &*kept : nullptr);
    count.start();
    status = reader.rows(source, header, count);
    count.finish();
    const bool shown = status == ReadStatus::ok || status == ReadStatus::unexpected_eof;
    if (kept && (!shown || !kept->whole())) kept.reset();
    // Read again, a cut file gives the same rows and ends with the same status.
    if (shown && !kept) status = reader.again(source, header);
  }
  choose_true_colour_palette();
  if (kept) {
    const ReadStatus counted = status;
    StoreRows rows(mapped);
    status = decode_and_show(showSeconds, [&] { return kept->replay(rows, counted); });
  } else if (status == ReadStatus::ok) {
    StoreRows rows(mapped);
    status = decode_and_show(showSeconds, [&] { return reader.rows(source, header, rows); });
  }
  kept.reset();
  end_true_colour();
  platform::heap_free(mapped);
  return status;
}

// One image whose header is read: its orientation and colour profile
// taken, its rows decoded into the store and shown.
ReadStatus show_one_image(ImageReader& reader, ByteSource& source, ImageHeader& header,
                          int16_t showSeconds) {
  set_orientation(header.orientation);
  // An image without a profile is shown as stored, whatever came before it.
  forget_colour_profile();
  const bool converted = header.profile && set_colour_profile(header.profile, header.profileSize);
  if (header.trueColour) return show_true_colour(reader, source, header, showSeconds);
  if (converted) palette_to_srgb(header.info.palette.data(), header.info.colors);
  StoreRows rows(nullptr);
  return decode_and_show(showSeconds, [&] { return reader.rows(source, header, rows); });
}

// After a library error that came before the image's decoding began: an
// empty screen, in black, shown as an image is.
void show_empty_screen(int16_t showSeconds) {
  ImageInfo& info = imageInfo;
  info.width = 0;
  info.height = 0;
  info.palette.fill(0);
  info.hasPalette = 1;
  info.colors = 256;
  show_image(showSeconds, nullptr);
}

// Every image of an open file through its reader, until one fails or the
// file holds no more.
ReadStatus read_images(const Reader& entry, ByteSource& source, int16_t showSeconds) {
  ReadOptions options;
  options.twoPass = settings::settings.twoPassQuantize;
  options.showSeconds = showSeconds;
  std::unique_ptr<ImageReader> reader = entry.make(options);
  if (!reader) return ReadStatus::insufficient_memory;
  ImageHeader header(imageInfo);
  for (;;) {
    header.ended = false;
    header.trueColour = false;
    header.orientation = 1;
    header.profile = nullptr;
    header.profileSize = 0;
    ReadStatus status = reader->header(source, header, reader_sink());
    if (status == ReadStatus::ok && !header.ended)
      status = show_one_image(*reader, source, header, showSeconds);
    // A library that failed before any row was stored shows an empty
    // screen; what it stored, decode_and_show showed.
    if (status == ReadStatus::library_error &&
        store::storeState.storeKind == store::StoreKind::none)
      show_empty_screen(showSeconds);
    if (status != ReadStatus::ok || header.ended || !reader->more_images()) return status;
  }
}

ReadStatus read_file_with(const Reader& entry, std::string_view name, int16_t showSeconds) {
  ReadStatus status = ReadStatus::ok;
  platform::File* file = open_image_file(name, &status);
  if (status == ReadStatus::ok) {
    FileSource source(file);
    status = read_images(entry, source, showSeconds);
  }
  if (file) platform::file_close(file);
  finish_image(status);
  return status;
}

}  // namespace

void set_reader_sink(ReaderSink* sink) {
  decodeState.sink = sink;
}

ReaderSink& reader_sink() {
  return decodeState.sink ? *decodeState.sink : screenSink;
}

void show_image(int16_t showSeconds, uint8_t* rows) {
  const ImageInfo& info = imageInfo;
  input::set_context(input::ScreenContext::viewer);
  const bool own = info.hasPalette == 1;
  const int16_t count = own ? info.colors : info.globalColors;
  const uint8_t* palette = own ? info.palette.data() : info.globalPalette.data();
  reader_sink().show(count, palette, showSeconds, rows);
}

void report_progress() {
  reader_sink().progress();
}

const char* read_status_message(ReadStatus status) {
  const int index = static_cast<int>(status);
  return index >= 0 && index < static_cast<int>(std::size(kStatusMessages)) ? kStatusMessages[index]
                                                                            : "";
}

size_t FileSource::read(void* buffer, size_t size) {
  return platform::file_read(file_, buffer, size);
}
int FileSource::get_byte() {
  return platform::file_getc(file_);
}
bool FileSource::seek(int64_t offset) {
  return platform::file_seek(file_, offset, SEEK_SET);
}
int64_t FileSource::size() {
  const int64_t here = platform::file_tell(file_);
  if (here < 0 || !platform::file_seek(file_, 0, SEEK_END)) return -1;
  const int64_t end = platform::file_tell(file_);
  return platform::file_seek(file_, here, SEEK_SET) ? end : -1;
}

ReadStatus view_file(uint32_t type_flags, std::string_view name) {
  if (settings::settings.randomMode) {
    const bool recent = decodeHooks.recently_shown && decodeHooks.recently_shown(name);
    if (decodeState.repeatSkips > 10) {
      decodeState.repeatSkips = 0;
      if (decodeHooks.forget_oldest) decodeHooks.forget_oldest();
    }
    if (recent) {
      ++decodeState.repeatSkips;
      return ReadStatus::ok;
    }
  }
  if (input::input.screenContext != input::ScreenContext::last_ten && decodeHooks.record_shown)
    decodeHooks.record_shown(type_flags, name);
  const uint32_t type = type_flags & ~(image::kSelectedFlag | image::kDeleteFlag);
  auto kind = static_cast<ImageKind>(type);
  // A directory, or a type no reader here knows.
  if (type != 0 && !kind_has_signature(kind)) return ReadStatus::no_reader;
  // The name lists the file; its first bytes choose the reader.
  if (std::optional<ImageKind> by_content = kind_of_file(name, kind)) kind = *by_content;
  return reader_of(kind) ? read_image(kind, name, 0) : report_unread(name);
}

ReadStatus read_image(ImageKind kind, std::string_view name, int16_t showSeconds) {
  const Reader* reader = reader_of(kind);
  if (!reader) return ReadStatus::no_reader;
  return read_file_with(*reader, name, showSeconds);
}

ReadStatus read_image_source(ImageKind kind, ByteSource& source, int16_t showSeconds) {
  const Reader* reader = reader_of(kind);
  if (!reader) return ReadStatus::no_reader;
  return read_images(*reader, source, showSeconds);
}

ReadStatus report_unread(std::string_view name) {
  ReadStatus status = ReadStatus::ok;
  if (platform::File* file = open_image_file(name, &status)) platform::file_close(file);
  if (status == ReadStatus::ok) status = ReadStatus::not_standard_type;
  finish_image(status);
  return status;
}

platform::File* open_image_file(std::string_view name, ReadStatus* status) {
  platform::File* file = platform::file_open(name, platform::FileMode::read, 8192);
  if (!file) {
    *status = ReadStatus::error_opening;
    return nullptr;
  }
  platform::heap_free(decodeState.nameBlock);
  // The name copy is a block of the program's heap like any other, so that
  // a full heap reports itself here; it holds the whole name.
  decodeState.nameBlock = platform::heap_alloc(name.size() + 1 > 80 ? name.size() + 1 : 80);
  if (!decodeState.nameBlock) {
    imageInfo.fileName.clear();
    imageInfo.hasFileName = false;
    *status = ReadStatus::insufficient_memory;
    return file;
  }
  std::memcpy(decodeState.nameBlock, name.data(), name.size());
  static_cast<char*>(decodeState.nameBlock)[name.size()] = '\0';
  imageInfo.fileName = std::string(name);
  imageInfo.hasFileName = true;
  *status = ReadStatus::ok;
  return file;
}

ReadStatus decode_and_show(int16_t showSeconds, const std::function<ReadStatus()>& decode_rows) {
  ImageInfo& info = imageInfo;
  input::set_context(input::ScreenContext::decoding);
  int64_t bytes = image_bytes(info);
  info.totalBytes = bytes < 0 ? 0 : int32_t(bytes);
  if (store::storeState.storeKind != store::StoreKind::none) store::store_release();
  if (bytes < 0 || store::store_create(int32_t(bytes)) != 0) return ReadStatus::insufficient_memory;
  decodeState.rowBuffer = static_cast<uint8_t*>(platform::heap_alloc(size_t(info.width) * 10));
  if (!decodeState.rowBuffer) return ReadStatus::insufficient_memory;
  reader_sink().image_start();
  ReadStatus status = begin_oriented_rows();
  if (status == ReadStatus::ok) status = decode_rows();
  end_oriented_rows();
  // Rows the swap file did not take are not the image: it is not shown. A
  // library that failed shows what it decoded all the same.
  if (store::storeState.swapFailed && status != ReadStatus::library_error)
    status = ReadStatus::insufficient_memory;
  if (status == ReadStatus::ok || status == ReadStatus::unexpected_eof ||
      status == ReadStatus::library_error)
    show_image(showSeconds, decodeState.rowBuffer);
  if (status == ReadStatus::ok && store::storeState.swapFailed) status = ReadStatus::error_reading;
  platform::heap_free(decodeState.rowBuffer);
  decodeState.rowBuffer = nullptr;
  return status;
}

void LibraryQuantizing::coming() {
  input::set_context(input::ScreenContext::quantizing);
}

void LibraryQuantizing::begin(int32_t steps) {
  begin_progress(steps);
  imageInfo.totalBytes = int32_t(imageInfo.width) * imageInfo.height;
  report_progress();
}

void LibraryQuantizing::advance(int64_t done) {
  store::rows_put = uint16_t(done);
  if (store::progress_step == 0 || store::rows_put % store::progress_step == 0) report_progress();
}

void LibraryQuantizing::end() {
  input::set_context(input::ScreenContext::viewer);
  store::rows_put = uint16_t(imageInfo.height + 1);
  report_progress();
}

void finish_image(ReadStatus status) {
  if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
  // A library's error was reported by the library, and what it had is shown.
  if (status != ReadStatus::library_error) reader_sink().read_status(status);
  forget_orientation();
  forget_colour_profile();
  ImageInfo& info = imageInfo;
  platform::heap_free(decodeState.nameBlock);
  decodeState.nameBlock = nullptr;
  info.fileName.clear();
  info.hasFileName = false;
  decodeState.rowBuffer = nullptr;
  info.flags = 0;
  info.height = 0;
  info.width = 0;
  info.bits = 0;
  info.colors = 0;
  info.macHeader = 0;
  if (store::storeState.storeKind != store::StoreKind::none) store::store_release();
}

void free_image_buffers() {
  forget_orientation();
  forget_colour_profile();
  platform::heap_free(decodeState.nameBlock);
  decodeState.nameBlock = nullptr;
  platform::heap_free(decodeState.rowBuffer);
  decodeState.rowBuffer = nullptr;
  imageInfo.fileName.clear();
  imageInfo.hasFileName = false;
}

void reset() {
  platform::heap_free(decodeState.nameBlock);
  imageInfo = {};
  decodeState = {};
}

}  // namespace decode
