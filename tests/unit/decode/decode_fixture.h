#pragma once
// The decoding tests' fixture: a fresh program whose reader sink shows the
// program's screens but, in place of the viewer, keeps every image the
// pipeline would show, read back from the store.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <vector>

#include "app/app.h"
#include "decode/byte_source.h"
#include "decode/decode.h"
#include "store/store.h"
#include "support/gif_writer.h"
#include "support/program_test.h"
#include "support/temp_dir.h"

namespace decode {

// A status in test messages: its number.
inline std::ostream& operator<<(std::ostream& out, ReadStatus status) {
  return out << static_cast<int>(status);
}

}  // namespace decode

namespace decode_test {

using testsupport::Bytes;

// A byte source that runs `note` at every read, before the bytes are given:
// a test notes there what the screen shows while the file is read.
class NotingSource final : public decode::ByteSource {
 public:
  NotingSource(const Bytes& bytes, std::function<void()> note)
      : memory_(bytes.data(), bytes.size()), note_(std::move(note)) {}
  size_t read(void* buffer, size_t size) override {
    note_();
    return memory_.read(buffer, size);
  }
  int get_byte() override { return memory_.get_byte(); }
  bool seek(int64_t offset) override { return memory_.seek(offset); }

 private:
  decode::MemorySource memory_;
  std::function<void()> note_;
};

struct Shown {
  int16_t width = 0, height = 0, left = 0, top = 0;
  int16_t count = 0;         // palette entries handed over
  bool own_palette = false;  // the image's palette rather than the global one
  Bytes palette;             // count * 3
  Bytes pixels;              // every row read back with get_row
  store::StoreKind kind = store::StoreKind::none;
};

// The program's screens, with every image kept instead of viewed.
class KeepingSink : public decode::ScreenSink {
 public:
  explicit KeepingSink(std::vector<Shown>& shown) : shown_(shown) {}
  void show(int16_t count, const uint8_t* palette, int16_t, uint8_t* rows) override {
    const image::ImageInfo& info = image::imageInfo;
    Shown s;
    s.width = info.width;
    s.height = info.height;
    s.left = info.left;
    s.top = info.top;
    s.count = count;
    s.own_palette = info.hasPalette == 1;
    s.palette.assign(palette, palette + size_t(count > 0 ? count : 0) * 3);
    s.kind = store::storeState.storeKind;
    for (int16_t row = 0; row < info.height; ++row) {
      store::get_row(row, rows);
      s.pixels.insert(s.pixels.end(), rows, rows + info.width);
    }
    shown_.push_back(std::move(s));
  }
  // An animation: the frames of one pass, each kept as composed.
  void show_animation(int16_t count, const uint8_t* palette, int16_t showSeconds,
                      display::Frames& frames, uint8_t* rows) override {
    ++animations;
    decode::ReaderSink::show_animation(count, palette, showSeconds, frames, rows);
  }
  int animations = 0;  // animations handed over

 private:
  std::vector<Shown>& shown_;
};

class DecodeTest : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    install_sink();
  }
  void install_sink() {
    store::store_init();
    decode::set_reader_sink(&keeping);
  }
  // The GIF reader's work on bytes in memory (the file's opening and closing aside).
  decode::ReadStatus read_gif_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return decode::read_image_source(image::ImageKind::gif, source, 0);
  }
  decode::ReadStatus read_bmp_bytes(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return decode::read_image_source(image::ImageKind::bmp, source, 0);
  }
  std::vector<Shown> shown;
  KeepingSink keeping{shown};
};

// A GIF of one image with a global palette.
inline testsupport::GifFile one_image(int width, int height, const Bytes& pixels,
                                      int colours = 16) {
  testsupport::GifFile file;
  file.screenWidth = width;
  file.screenHeight = height;
  file.globalPalette = testsupport::colour_palette(colours);
  testsupport::GifImage image;
  image.width = width;
  image.height = height;
  image.pixels = pixels;
  file.images.push_back(image);
  return file;
}

inline Bytes pattern(int width, int height, int colours) {
  Bytes p(size_t(width) * size_t(height));
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = uint8_t((i * 7 + i / size_t(width ? width : 1)) % size_t(colours));
  return p;
}

// TEMP on a temporary directory for as long as it lives (the swap file's
// place), and as it was afterwards.
class SwapDirectory {
 public:
  SwapDirectory() {
    const char* old = std::getenv("TEMP");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TEMP", dir_.path().c_str(), 1);
  }
  ~SwapDirectory() {
    if (had_)
      setenv("TEMP", old_.c_str(), 1);
    else
      unsetenv("TEMP");
  }
  SwapDirectory(const SwapDirectory&) = delete;
  SwapDirectory& operator=(const SwapDirectory&) = delete;
  const std::string& path() const { return dir_.path(); }
  // A place that cannot take a swap file.
  void make_missing() { setenv("TEMP", dir_.file("missing").c_str(), 1); }

 private:
  skimmo_test::TempDir dir_;
  std::string old_;
  bool had_ = false;
};

// A machine with this much conventional memory and no XMS or EMS (unless
// told), so that what a reader needs beyond it goes to the swap directory.
inline platform::MachineProfile small_machine(int64_t conv, int64_t xms = 0) {
  platform::MachineProfile profile;
  profile.conv_cap = conv;
  profile.xms_bytes = xms;
  profile.ems_bytes = 0;
  return profile;
}

}  // namespace decode_test
