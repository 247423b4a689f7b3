// The load pipeline: dispatch by type with the Last Ten list and random
// display's repeat check, the store and the centring of decode_and_show,
// what finish_image gives back, and the rows two passes keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decode_fixture.h"
#include "display/display.h"
#include "input/input.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "support/bmp_writer.h"
#include "support/pcx_writer.h"
#include "support/png_webp_writer.h"
#include "textui/textui.h"

namespace {

using namespace decode_test;

// The files the pipeline hands to the list of recently shown files (the
// Last Ten list, above the decoders, in the program), oldest first.
struct Recorded {
  uint32_t type;
  std::string name;
};
std::vector<Recorded> recorded;

class Pipeline : public DecodeTest {
 protected:
  void SetUp() override {
    DecodeTest::SetUp();
    recorded.clear();
    decode::decodeHooks.record_shown = [](uint32_t type, std::string_view name) {
      recorded.push_back({type, std::string(name)});
    };
    decode::decodeHooks.recently_shown = [](std::string_view name) {
      return std::any_of(recorded.begin(), recorded.end(),
                         [&](const Recorded& r) { return r.name == name; });
    };
    decode::decodeHooks.forget_oldest = [] {
      if (!recorded.empty()) recorded.erase(recorded.begin());
    };
  }
  std::string write_gif(const std::string& name, const testsupport::GifFile& file) {
    Bytes bytes = testsupport::encode_gif(file);
    dir_.write(name, std::string(bytes.begin(), bytes.end()));
    return dir_.file(name);
  }
  skimmo_test::TempDir dir_;
};

TEST_F(Pipeline, DispatchByTypeFlags) {
  std::string gif = write_gif("a.gif", one_image(4, 4, pattern(4, 4, 4), 4));
  // Selection and deletion marks do not change the reader.
  EXPECT_EQ(
      decode::view_file(menu::flags::kGif | menu::flags::kSelected | menu::flags::kDeleteMark, gif),
      decode::ReadStatus::ok);
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].type,
            menu::flags::kGif | menu::flags::kSelected | menu::flags::kDeleteMark);
  EXPECT_EQ(recorded[0].name, gif);
  // An entry no reader takes is listed in the Last Ten list and shows nothing.
  EXPECT_EQ(decode::view_file(0x4000, dir_.file("x.tga")), decode::ReadStatus::no_reader);
  EXPECT_EQ(recorded.size(), 2u);
  EXPECT_EQ(shown.size(), 1u);
  // Shown from the Last Ten window, a file is not listed a second time.
  input::set_context(input::ScreenContext::last_ten);
  decode::view_file(menu::flags::kGif, gif);
  EXPECT_EQ(recorded.size(), 2u);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Pipeline, RandomDisplaySkipsRecentFiles) {
  settings::set_random_mode(true);
  std::string gif = write_gif("b.gif", one_image(4, 4, pattern(4, 4, 4), 4));
  recorded.push_back({menu::flags::kGif, gif});
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(decode::view_file(menu::flags::kGif, gif), decode::ReadStatus::ok);
    EXPECT_EQ(decode::decodeState.repeatSkips, i);
  }
  EXPECT_TRUE(shown.empty());
  // The twelfth time the count starts again and the oldest entry goes; the
  // search came first, so the file is still skipped this time.
  EXPECT_EQ(decode::view_file(menu::flags::kGif, gif), decode::ReadStatus::ok);
  EXPECT_EQ(decode::decodeState.repeatSkips, 1);
  EXPECT_TRUE(recorded.empty());
  EXPECT_TRUE(shown.empty());
  // Now it is no longer recent.
  script("");
  EXPECT_EQ(run([&] { decode::view_file(menu::flags::kGif, gif); }), -1);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(Pipeline, StoreSizeByBits) {
  for (auto [bits, total] : {std::pair{24, 30000}, std::pair{8, 10000}}) {
    testsupport::BmpImage image;
    image.bits = bits;
    image.width = 100;
    image.height = 100;
    image.palette = bits == 8 ? testsupport::grey_palette(256) : Bytes{};
    image.pixels.assign(size_t(100 * 100 * (bits / 8)), 7);
    EXPECT_EQ(read_bmp_bytes(testsupport::encode_bmp(image)), decode::ReadStatus::ok);
    EXPECT_EQ(image::imageInfo.totalBytes, total);
    EXPECT_EQ(store::storeState.storeSize, total);
  }
}

TEST_F(Pipeline, NoRoomForTheImage) {
  platform::MachineProfile profile;
  profile.conv_cap = 40000;
  profile.xms_bytes = 0;
  profile.ems_bytes = 0;
  machine(profile);
  install_sink();
  setenv("TEMP", "nowhere", 1);
  script("Enter");
  std::string gif = write_gif("c.gif", one_image(200, 200, pattern(200, 200, 4), 4));
  decode::ReadStatus status{-1};
  EXPECT_EQ(run([&] { status = decode::read_gif(gif, 0); }), -1);
  unsetenv("TEMP");
  EXPECT_EQ(status, decode::ReadStatus::insufficient_memory);
  EXPECT_TRUE(shown.empty());
  EXPECT_NE(screen_text().find("Insufficient Memory"), std::string::npos);
  EXPECT_EQ(textui::statistics.session_errors, 1);
}

TEST_F(Pipeline, NoRoomForTheNameCopy) {
  std::string gif = write_gif("d.gif", one_image(4, 4, pattern(4, 4, 4), 4));
  platform::MachineProfile profile;
  profile.conv_cap = 40;
  machine(profile);
  decode::ReadStatus status{-1};
  platform::File* file = decode::open_image_file(gif, &status);
  EXPECT_EQ(status, decode::ReadStatus::insufficient_memory);
  ASSERT_NE(file, nullptr);
  platform::file_close(file);
  EXPECT_EQ(decode::open_image_file(dir_.file("missing.gif"), &status), nullptr);
  EXPECT_EQ(status, decode::ReadStatus::error_opening);
}

TEST_F(Pipeline, ImagesAreCentredUnlessTheyHaveAPlace) {
  display::video_startup();
  struct Case {
    int left, width, height;
  };
  for (Case c : {Case{0, 300, 100}, Case{10, 300, 100}, Case{0, 640, 480}}) {
    SCOPED_TRACE(c.left);
    machine({});
    display::video_startup();
    script("Esc");
    testsupport::GifFile file = one_image(c.width, c.height, pattern(c.width, c.height, 4), 4);
    file.images[0].left = c.left;
    std::string gif = write_gif("e.gif", file);
    int16_t left = -1, top = -1;
    display::displayOps.clearScreen = nullptr;
    EXPECT_EQ(run([&] {
                decode::set_reader_sink(nullptr);
                testsupport::Bytes bytes = testsupport::encode_gif(file);
                decode::MemorySource source(bytes.data(), bytes.size());
                decode::read_image_source(image::ImageKind::gif, source, 0);
                left = image::imageInfo.left;
                top = image::imageInfo.top;
              }),
              -1);
    const display::ModeEntry& row = display::ModeTable[size_t(display::displayState.currentMode)];
    if (c.left != 0) {
      EXPECT_EQ(left, c.left);
    } else {
      EXPECT_EQ(left, row.width > c.width ? (row.width - c.width) / 2 : 0);
    }
    EXPECT_EQ(top, row.height > c.height ? (row.height - c.height) / 2 : 0);
  }
}

TEST_F(Pipeline, FinishImageGivesEverythingBack) {
  std::string gif = write_gif("f.gif", one_image(4, 4, pattern(4, 4, 4), 4));
  image::imageInfo.left = 3;
  EXPECT_EQ(decode::read_gif(gif, 0), decode::ReadStatus::ok);
  const image::ImageInfo& info = image::imageInfo;
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 0);
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.bits, 0);
  EXPECT_EQ(info.colors, 0);
  EXPECT_EQ(info.macHeader, 0);
  EXPECT_EQ(decode::decodeState.rowBuffer, nullptr);
  EXPECT_FALSE(info.hasFileName);
  EXPECT_EQ(info.kind, image::ImageKind::gif);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(Pipeline, ADamagedHeapEndsTheRun) {
  auto* block = static_cast<uint8_t*>(platform::heap_alloc(8));
  block[8] = 0;  // over the guard bytes
  EXPECT_EQ(run([] { decode::finish_image(decode::ReadStatus::ok); }), 1);
}

// A sink of a tool's own: what the readers report, in order.
class RecordingSink final : public decode::ReaderSink {
 public:
  void extension(const decode::ExtensionBlock& block) override {
    std::string e = "extension " + std::to_string(block.label);
    if (!block.complete) e += " cut";
    if (!block.text.empty()) e += " " + std::string(block.text);
    events.push_back(e);
  }
  void image_start() override {
    const image::ImageInfo& info = image::imageInfo;
    events.push_back("start " + std::to_string(info.width) + " x " + std::to_string(info.height));
  }
  void progress() override {
    if (events.empty() || events.back() != "progress") events.push_back("progress");
  }
  void show(int16_t count, const uint8_t*, int16_t, uint8_t*) override {
    events.push_back("show " + std::to_string(count) + " colours, " +
                     std::to_string(store::rows_put) + " rows put");
  }
  void read_status(decode::ReadStatus status) override {
    events.push_back("status " + std::to_string(static_cast<int>(status)));
  }
  std::vector<std::string> events;
};

TEST_F(Pipeline, ASinkOfItsOwnHearsEveryBlockImageAndStatusAndNothingIsDrawn) {
  // File information asked for: the program's sink would draw screens and wait.
  settings::settings.showFileInfo = true;
  testsupport::GifFile gif = one_image(6, 30, pattern(6, 30, 4), 4);
  auto append = [](Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); };
  append(gif.images[0].extensionsBefore, testsupport::comment_extension("hello"));
  append(gif.images[0].extensionsBefore, testsupport::graphic_control_extension(5));
  testsupport::GifImage second;
  second.width = 3;
  second.height = 2;
  second.pixels = pattern(3, 2, 2);
  second.localPalette = testsupport::grey_palette(2);
  append(second.extensionsBefore, testsupport::plain_text_extension("hi"));
  gif.images.push_back(second);
  testsupport::BmpImage bmp;
  bmp.width = 5;
  bmp.height = 4;
  bmp.pixels = pattern(5, 4, 16);
  bmp.palette = testsupport::colour_palette(16);
  bmp.colorsUsed = 16;

  RecordingSink sink;
  decode::set_reader_sink(&sink);
  EXPECT_EQ(run([&] {
              decode::finish_image(read_gif_bytes(testsupport::encode_gif(gif)));
              decode::finish_image(read_bmp_bytes(testsupport::encode_bmp(bmp)));
            }),
            -1);
  const std::vector<std::string> expected = {
      "extension 254 hello",          "extension 249",  "start 6 x 30", "progress",
      "show 4 colours, 31 rows put",  "extension 1 hi", "start 3 x 2",  "progress",
      "show 2 colours, 3 rows put",   "status 0",       "start 5 x 4",  "progress",
      "show 256 colours, 5 rows put", "status 0",
  };
  EXPECT_EQ(sink.events, expected);
  // No screen was drawn and no key waited for.
  for (int row = 0; row < platform::console_rows(); ++row)
    EXPECT_EQ(row_text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(shown.size(), 0u);
}

// A file read as the pipeline reads it which, when it `vanishes`, is gone
// once the first of two passes is over (the quantizing screen has gone): a
// read then gives nothing. It counts what it gave.
class WatchedSource final : public decode::ByteSource {
 public:
  WatchedSource(const Bytes& bytes, bool vanishes)
      : memory_(bytes.data(), bytes.size()), vanishes_(vanishes) {}
  size_t read(void* buffer, size_t size) override {
    if (gone()) {
      ++lateReads;
      return 0;
    }
    const size_t n = memory_.read(buffer, size);
    bytesRead += n;
    return n;
  }
  int get_byte() override {
    if (gone()) {
      ++lateReads;
      return -1;
    }
    const int c = memory_.get_byte();
    if (c >= 0) ++bytesRead;
    return c;
  }
  bool seek(int64_t offset) override { return memory_.seek(offset); }
  int64_t size() override { return memory_.size(); }

  size_t bytesRead = 0;  // bytes given while the file was there
  int lateReads = 0;     // reads tried after it went

 private:
  bool gone() {
    const bool counting = input::input.screenContext == input::ScreenContext::quantizing;
    counted_ = counted_ || counting;
    return vanishes_ && counted_ && !counting;
  }
  decode::MemorySource memory_;
  bool vanishes_;
  bool counted_ = false;  // the first pass has read from the file
};

// A true-colour file in two passes, and the small machine it is read on.
struct TwoPassCase {
  const char* name;
  image::ImageKind kind;
  Bytes bytes;
  // Conventional memory that holds the image read again (the store and,
  // interlaced, the reader's own picture) but not the rows kept beside it.
  int64_t conv;
};

std::vector<TwoPassCase> two_pass_cases() {
  constexpr int w = 480, h = 400;
  testsupport::PngImage png;
  png.width = w;
  png.height = h;
  const Bytes rgb = testsupport::smooth_picture(w, h);
  png.samples.assign(rgb.begin(), rgb.end());
  testsupport::PngImage interlaced = png;
  interlaced.interlaced = true;
  testsupport::PcxImage pcx;
  pcx.width = w;
  pcx.height = h;
  pcx.planes = 3;
  pcx.pixels = rgb;
  return {
      {"PNG", image::ImageKind::png, testsupport::encode_png(png), 800 * 1024},
      {"interlaced PNG", image::ImageKind::png, testsupport::encode_png(interlaced), 1450 * 1024},
      {"24-bit PCX", image::ImageKind::pcx, testsupport::encode_pcx(pcx), 800 * 1024},
  };
}

class TwoPasses : public DecodeTest {
 protected:
  struct Read {
    decode::ReadStatus status{-1};
    std::vector<Shown> shown;
    int lateReads = 0;
    size_t bytesRead = 0;
    int areasOnDisk = 0;  // unnamed files mapped in the swap directory
  };
  // `bytes` read in two passes on a machine of `conv` bytes of heap (the
  // default one for 0) with XMS for the store. `keep_room`: the swap
  // directory is there for the kept rows; `vanishes`: the file is gone
  // once the decoding screen is up.
  Read read_two_pass(image::ImageKind kind, const Bytes& bytes, int64_t conv, bool keep_room,
                     bool vanishes) {
    SwapDirectory swap;
    if (!keep_room) swap.make_missing();
    machine(conv ? small_machine(conv, 16 * 1024 * 1024) : platform::MachineProfile{});
    install_sink();
    settings::set_two_pass_quantize(true);
    shown.clear();
    WatchedSource source(bytes, vanishes);
    Read read;
    read.status = decode::read_image_source(kind, source, 0);
    read.shown = shown;
    read.lateReads = source.lateReads;
    read.bytesRead = source.bytesRead;
    read.areasOnDisk = platform::file_memory_state.made;
    decode::finish_image(decode::ReadStatus::ok);
    EXPECT_TRUE(platform::file_memory_state.held.empty()) << "the kept rows are given back";
    return read;
  }
};

void expect_same(const std::vector<Shown>& a, const std::vector<Shown>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].pixels == b[i].pixels) << "image " << i;
    EXPECT_EQ(a[i].palette, b[i].palette) << "image " << i;
  }
}

// The second pass maps the rows the first kept: the file is read once, and
// what is shown is what reading it again shows, whether the rows are kept
// in the heap or on disk. Where they can be kept nowhere, the file is read
// again.
TEST_F(TwoPasses, TheRowsOfTheFirstPassAreShownWithoutReadingTheFileAgain) {
  for (const TwoPassCase& c : two_pass_cases()) {
    SCOPED_TRACE(c.name);
    const Read gone = read_two_pass(c.kind, c.bytes, c.conv, false, true);
    EXPECT_GT(gone.lateReads, 0) << "with nowhere to keep the rows the file is read again";
    const Read again = read_two_pass(c.kind, c.bytes, c.conv, false, false);
    EXPECT_EQ(again.status, decode::ReadStatus::ok);
    EXPECT_EQ(again.areasOnDisk, 0);
    ASSERT_EQ(again.shown.size(), 1u);

    const Read on_disk = read_two_pass(c.kind, c.bytes, c.conv, true, true);
    const Read in_heap = read_two_pass(c.kind, c.bytes, 0, true, true);
    EXPECT_EQ(on_disk.areasOnDisk, 1);
    EXPECT_EQ(in_heap.areasOnDisk, 0);
    for (const Read* kept : {&on_disk, &in_heap}) {
      EXPECT_EQ(kept->status, decode::ReadStatus::ok);
      EXPECT_EQ(kept->lateReads, 0);
      EXPECT_LE(kept->bytesRead, c.bytes.size());
      ASSERT_EQ(kept->shown.size(), 1u);
    }
    expect_same(on_disk.shown, again.shown);
    const Bytes rgb = testsupport::expand(in_heap.shown[0].pixels, in_heap.shown[0].palette);
    EXPECT_GE(testsupport::psnr(rgb, testsupport::smooth_picture(480, 400), 480, 400, 1.5), 38.0);
  }
}

// A file cut short gives in its second pass the rows its first pass gave,
// with the same status, whether they were kept or read again.
TEST_F(TwoPasses, ACutFileGivesTheRowsAndStatusOfReadingItAgain) {
  for (const TwoPassCase& c : two_pass_cases()) {
    for (size_t eighth = 1; eighth < 8; ++eighth) {
      const size_t cut = c.bytes.size() * eighth / 8;
      SCOPED_TRACE(::testing::Message() << c.name << " cut at " << cut);
      const Bytes bytes(c.bytes.begin(), c.bytes.begin() + long(cut));
      const Read again = read_two_pass(c.kind, bytes, c.conv, false, false);
      const Read kept = read_two_pass(c.kind, bytes, c.conv, true, false);
      EXPECT_EQ(kept.status, again.status);
      EXPECT_EQ(kept.status, decode::ReadStatus::unexpected_eof);
      EXPECT_EQ(again.areasOnDisk, 0);
      EXPECT_EQ(kept.areasOnDisk, 1);
      expect_same(kept.shown, again.shown);
      EXPECT_EQ(kept.shown.size(), 1u);
    }
  }
}

// The program's screens, where Ctrl-Break is pressed once the quantizing
// bar has passed half the image.
class BreakingSink final : public KeepingSink {
 public:
  using KeepingSink::KeepingSink;
  void progress() override {
    KeepingSink::progress();
    if (input::input.screenContext == input::ScreenContext::quantizing &&
        store::rows_put >= image::imageInfo.height / 2)
      platform::raise_break();
  }
};

// Ctrl-Break in the first of two passes ends the run with the kept rows
// given back: nothing of them stays mapped or in the swap directory.
TEST_F(TwoPasses, CtrlBreakInTheFirstPassLeavesNoKeptRowsBehind) {
  for (const TwoPassCase& c : two_pass_cases()) {
    SCOPED_TRACE(c.name);
    SwapDirectory swap;
    machine(small_machine(c.conv, 16 * 1024 * 1024));
    install_sink();
    BreakingSink breaking(shown);
    decode::set_reader_sink(&breaking);
    settings::set_two_pass_quantize(true);
    platform::set_break_checking(true);
    platform::install_break_handler([] { platform::end_process(3); });
    decode::MemorySource source(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(run([&] { decode::read_image_source(c.kind, source, 0); }), 3);
    EXPECT_EQ(input::input.screenContext, input::ScreenContext::quantizing);
    EXPECT_EQ(platform::file_memory_state.made, 1) << "the rows were being kept on disk";
    EXPECT_TRUE(platform::file_memory_state.held.empty());
    EXPECT_TRUE(std::filesystem::is_empty(swap.path()));
    decode::set_reader_sink(&keeping);
  }
}

}  // namespace
