// The progress screen and its bar, the information lines, the read-status
// screen, and random display's pause.
#include <gtest/gtest.h>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "menu/menu.h"
#include "support/bmp_writer.h"
#include "support/jpeg_codec.h"
#include "support/pcx_writer.h"
#include "support/png_webp_writer.h"
#include "textui/textui.h"

namespace {

using namespace decode_test;

// Characters of UTF-8 text.
size_t utf8_length(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have 10 as their top two bits, so counting the other bytes counts
  // characters: the five bytes of "\xc3\xa9t\xc3\xa9" give 3.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

class Progress : public DecodeTest {
 protected:
  // Puts a picture of the given size in the image record and opens a store for it at one byte a
  // pixel, without reading a file. Tests then drive the bar by storing rows themselves.
  void image(int16_t width, int16_t height) {
    image::imageInfo.width = width;
    image::imageInfo.height = height;
    image::imageInfo.totalBytes = int32_t(width) * height;
    image::imageInfo.fileName = "C:\\PICS\\TEST.GIF";
    image::imageInfo.hasFileName = true;
    // An ASSERT in a helper leaves the helper alone: the test is marked failed, but its body goes
    // on after the call.
    ASSERT_EQ(store::store_create(image::imageInfo.totalBytes), 0);
  }
  int bar_cells() {
    // Counts the unbroken run of full blocks, character 219, from column 21 of row 14. The first
    // other cell ends the count, so a gap in the bar would show as a short bar.
    int cells = 0;
    while (cells < 40 && char_at(21 + cells, 14) == 219) ++cells;
    return cells;
  }
};

// With 200 rows a step of five percent is 200 / 20 = 10 rows, and each step adds two cells.
// Storing rows moves the bar, with no further call to update_progress from the test.
TEST_F(Progress, TheBarFillsInStepsOfFivePercent) {
  image(3, 200);
  decode::start_progress();
  EXPECT_EQ(store::progress_step, 10);
  // The first update draws the whole screen with the bar still empty; the rows stored after it
  // fill the bar.
  decode::update_progress();
  EXPECT_NE(screen_text().find("Percent Complete"), std::string::npos);
  EXPECT_EQ(bar_cells(), 0);
  uint8_t row[3] = {1, 2, 3};
  for (int16_t r = 0; r < 100; ++r) store::put_row(row, r);
  // 100 of 200 rows is ten steps of two cells, so 20 cells. The state is then 55, one step of five
  // beyond the half that is drawn.
  EXPECT_EQ(bar_cells(), 20);
  EXPECT_EQ(decode::decodeState.progressState, 55);
  for (int16_t r = 100; r < 200; ++r) store::put_row(row, r);
  decode::end_progress();
  // The full bar is 39 cells, one short of twice twenty steps, and ending the progress sets the
  // state back to 0, ready for the next image.
  EXPECT_EQ(bar_cells(), 39);
  EXPECT_EQ(decode::decodeState.progressState, 0);
  EXPECT_EQ(attr_at(21, 13), textui::color(textui::BRIGHT_TEXT));
  EXPECT_EQ(row_text(11).substr(20, 2), "0%");
  EXPECT_EQ(row_text(11).substr(57, 4), "100%");
}

// The two heights where a twentieth of the rows comes to nothing. No rows at all must fill the bar
// on the first update instead of dividing by zero or waiting for a row that cannot come.
TEST_F(Progress, ImagesWithoutRowsAndWithFewRows) {
  image(3, 0);
  decode::start_progress();
  decode::update_progress();
  EXPECT_EQ(bar_cells(), 39);
  EXPECT_EQ(decode::decodeState.progressState, 0);
  image(3, 4);
  decode::start_progress();
  // 4 / 20 is 0 in whole numbers. The first of four rows is 25 percent, five steps of two cells,
  // hence the 10 cells below.
  EXPECT_EQ(store::progress_step, 0);
  decode::update_progress();
  uint8_t row[3] = {};
  store::put_row(row, 0);
  EXPECT_EQ(bar_cells(), 10);  // every row updates the bar
}

// The program's screens, noting the text screen as the first update of the
// bar left it.
class FirstUpdateSink : public KeepingSink {
 public:
  FirstUpdateSink(std::vector<Shown>& shown, std::function<std::string()> screen)
      : KeepingSink(shown), screen_(std::move(screen)) {}
  // The base class goes first, so that the text noted holds what this update drew. Later updates
  // leave the note as it is.
  void progress() override {
    KeepingSink::progress();
    if (!noted) first = screen_();
    noted = true;
  }
  // Kept apart from the text, so that a reader that never updated the bar is not mistaken for one
  // that left a blank screen.
  bool noted = false;
  std::string first;

 private:
  // A function and not a string, because the screen has to be read at the moment of the update,
  // long after the sink was made.
  std::function<std::string()> screen_;
};

// Each reader takes its turn after the same failed BMP, since each has to start its progress
// afresh and not carry on the bar left behind.
TEST_F(Progress, FirstUpdateAfterAReadThatFailedMidwayDrawsAFreshScreen) {
  // A BMP of 100 rows whose pixel data ends halfway: its bar had moved when
  // the read failed.
  testsupport::BmpImage bmp;
  bmp.width = 8;
  bmp.height = 100;
  bmp.pixels = pattern(8, 100, 256);
  bmp.palette = testsupport::grey_palette(256);
  Bytes cut = testsupport::encode_bmp(bmp);
  // A row is 8 pixels of one byte and needs no padding, so this takes the last 50 of the 100 rows
  // away.
  cut.resize(cut.size() - 8 * 50);

  const int16_t w = 16, h = 40;
  testsupport::BmpImage next_bmp = bmp;
  next_bmp.width = w;
  next_bmp.height = h;
  next_bmp.pixels = pattern(w, h, 256);
  testsupport::PcxImage pcx;
  pcx.width = w;
  pcx.height = h;
  pcx.pixels = pattern(w, h, 256);
  pcx.palette = testsupport::colour_palette(256);
  testsupport::PngImage png;
  png.width = w;
  png.height = h;
  png.colorType = 3;
  png.palette = testsupport::colour_palette(256);
  for (uint8_t index : pattern(w, h, 256)) png.samples.push_back(index);
  testsupport::WebpImage webp;
  webp.width = w;
  webp.height = h;
  webp.rgba.assign(size_t(w) * h * 4, 200);
  struct Case {
    const char* reader;
    // A plain function pointer, so the lambdas in the table can capture nothing and name their
    // image kind themselves.
    decode::ReadStatus (*read)(decode::ByteSource&);
    Bytes file;
  } cases[] = {
      {"GIF",
       [](decode::ByteSource& s) { return decode::read_image_source(image::ImageKind::gif, s, 0); },
       testsupport::encode_gif(one_image(w, h, pattern(w, h, 16)))},
      {"BMP",
       [](decode::ByteSource& s) { return decode::read_image_source(image::ImageKind::bmp, s, 0); },
       testsupport::encode_bmp(next_bmp)},
      {"PCX",
       [](decode::ByteSource& s) { return decode::read_image_source(image::ImageKind::pcx, s, 0); },
       testsupport::encode_pcx(pcx)},
      {"PNG",
       [](decode::ByteSource& s) { return decode::read_image_source(image::ImageKind::png, s, 0); },
       testsupport::encode_png(png)},
      {"WebP",
       [](decode::ByteSource& s) {
         return decode::read_image_source(image::ImageKind::webp, s, 0);
       },
       testsupport::encode_webp(webp)},
      {"JPEG",
       [](decode::ByteSource& s) {
         return decode::read_image_source(image::ImageKind::jpeg, s, 0);
       },
       testsupport::encode_jpeg(testsupport::test_picture(w, h, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    // The key for the read-status screen that finish_image puts up for the failed read.
    script("Enter");
    // -2 matches none of the statuses checked below, so a run that ended before the assignment
    // could not pass.
    decode::ReadStatus failed{-2};
    run([&] {
      failed = read_bmp_bytes(cut);
      decode::finish_image(failed);
    });
    ASSERT_EQ(failed, decode::ReadStatus::error_reading);
    // The premise of the case: with a state of 0 the next read would start afresh anyway and the
    // test would prove nothing.
    ASSERT_NE(decode::decodeState.progressState, 0) << "the failed read left its bar behind";
    // The file menu is on the screen again.
    for (int16_t row = 0; row < 25; ++row)
      for (int16_t column = 0; column < 80; ++column) textui::put_cell(column, row, 0x1F, 177);

    // Made after the failed read, so that the first update it notes belongs to the reader under
    // test.
    FirstUpdateSink sink(shown, [this] { return screen_text(); });
    decode::set_reader_sink(&sink);
    decode::ReadStatus status{-2};
    decode::MemorySource source(c.file.data(), c.file.size());
    run([&] { status = c.read(source); });
    // The sink lives only until the end of this turn of the loop, so the fixture's own must be
    // back before then.
    decode::set_reader_sink(&keeping);
    EXPECT_EQ(status, decode::ReadStatus::ok);
    ASSERT_TRUE(sink.noted);
    // U+2592 is character 177 of the PC's code page as UTF-8, the one the whole screen was filled
    // with above.
    EXPECT_EQ(sink.first.find("\u2592"), std::string::npos) << sink.first;  // no cell of it left
    EXPECT_NE(sink.first.find("Dimensions:          16 x 40"), std::string::npos) << sink.first;
    EXPECT_NE(sink.first.find("Percent Complete"), std::string::npos) << sink.first;
  }
}

TEST_F(Progress, DecodingInformation) {
  image(100, 100);
  image::imageInfo.bits = 24;
  // 100 x 100 pixels of three bytes. It is set after the store was made for 10000 bytes, as the
  // screen takes its figure from the image record.
  image::imageInfo.totalBytes = 30000;
  decode::show_decoding_info();
  // Compares the start of a row only. The two spaces that end most of the texts make sure the
  // value stops there: 300000 would not pass for 30000.
  auto starts = [&](int row, const std::string& text) {
    return row_text(row).compare(0, text.size(), text) == 0;
  };
  EXPECT_TRUE(starts(0, "De-compressing image...  "));
  EXPECT_TRUE(starts(1, "Image:               C:\\PICS\\TEST.GIF  "));
  EXPECT_TRUE(starts(2, "Dimensions:          100 x 100  "));
  EXPECT_TRUE(starts(3, "Screen Dimensions:   "));
  EXPECT_TRUE(starts(4, "Total Bytes:         30000  "));
  EXPECT_EQ(row_text(5).substr(0, 41), std::string(41, '='));
  EXPECT_EQ(attr_at(0, 0), textui::color(textui::NORMAL_TEXT));
}

TEST_F(Progress, ALongSwapPathShowsFromItsThirtyNinthCharacterOn) {
  image(10, 10);
  const std::string line = "De-compressing image to temporary file:  ";
  const std::string long_path = "C:\\TMP\\A-PLACE-FOR-SWAP-FILES-THAT-GOES-ON\\0A1B2C3D";
  // The label takes 41 of the 80 columns. A path of up to 37 characters is shown whole; from 38
  // on, the first 38 are dropped, which leaves nothing of exactly 38 and the last 13 of the 51 in
  // long_path.
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"C:\\TMP\\0A1B2C3D", "C:\\TMP\\0A1B2C3D"},
      {std::string(37, 'x'), std::string(37, 'x')},
      {std::string(38, 'x'), ""},
      {long_path, long_path.substr(38)},
      // Characters, not bytes: each accented letter is one cell.
      {std::string(38, 'x') + "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {std::string(36, 'x') + "\xc3\xa9\xc3\xa9" + "ABC", "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    store::storeState.storeKind = store::StoreKind::swap_file;
    store::storeState.swapPath = c.path;
    decode::show_decoding_info();
    // The padding is counted in cells, not bytes: three accented characters leave 80 - 41 - 3 = 36
    // spaces. Comparing the full row also shows that nothing of the longer path before it remains.
    EXPECT_EQ(row_text(0), line + c.shown + std::string(80 - 41 - utf8_length(c.shown), ' '));
    EXPECT_EQ(row_text(1).substr(0, 21), "Image:               ") << "the next line keeps its row";
  }
  // No file was made under any of these paths, so the store must not be left naming one.
  store::storeState.storeKind = store::StoreKind::none;
  store::storeState.swapPath.clear();
}

TEST_F(Progress, ReadStatusWithImageInformation) {
  settings::settings.showFileInfo = true;
  testsupport::GifFile file = one_image(8, 2, pattern(8, 2, 256), 256);
  // A local palette of 256 colours makes the image's flag byte 0x87, which the screen shows
  // widened with its sign as 0xFF87. The background 200 is likewise shown as a signed byte, 200 -
  // 256 = -56.
  file.images[0].localPalette = testsupport::grey_palette(256);
  file.background = 200;
  Bytes bytes = testsupport::encode_gif(file);
  // 128 zero bytes before the GIF are what brings up the line about the MacIntosh.
  bytes.insert(bytes.begin(), 128, 0);
  script("Enter");
  ASSERT_EQ(read_gif_bytes(bytes), decode::ReadStatus::ok);
  int ended = run([] { decode::finish_image(decode::ReadStatus::ok); });
  EXPECT_EQ(ended, -1);
  std::string screen = screen_text();
  EXPECT_NE(screen.find("Image Read Status:"), std::string::npos);
  EXPECT_NE(screen.find("Read Ok"), std::string::npos);
  EXPECT_NE(screen.find("Flags:              0xFF87 (local colors)"), std::string::npos);
  EXPECT_NE(screen.find("Bits:               8"), std::string::npos);
  EXPECT_NE(screen.find("Background Color:   -56"), std::string::npos);
  EXPECT_NE(screen.find("File ported to DOS from MacIntosh"), std::string::npos);
  EXPECT_NE(screen.find("Memory available:"), std::string::npos);
  EXPECT_NE(screen.find("VMS available:"), std::string::npos);
  EXPECT_NE(screen.find("Press any key to continue..."), std::string::npos);
  // 0x80 is the blink bit of a text-mode attribute.
  EXPECT_EQ(attr_at(69, 16), textui::color(textui::NORMAL_TEXT) | 0x80);
  // A good read is no error.
  EXPECT_EQ(textui::statistics.session_errors, 0);
}

TEST_F(Progress, ReadStatusOfAFailure) {
  script("Enter");
  EXPECT_EQ(run([] { decode::show_read_status(decode::ReadStatus::bad_lzw_code); }), -1);
  int h = -1;
  // The row of the window is searched for, not fixed, and the search stops at the first hit; the
  // columns inside that row are fixed.
  for (int r = 0; r < 25 && h < 0; ++r)
    if (row_text(r).find("Image Read Status:") != std::string::npos) h = r;
  ASSERT_GE(h, 0);
  EXPECT_EQ(row_text(h).substr(1, 18), "Image Read Status:");
  EXPECT_EQ(row_text(h).substr(21, 12), "Bad LZW code");
  EXPECT_EQ(attr_at(21, h), textui::color(textui::WIN_TEXT));
  EXPECT_EQ(screen_text().find("Image information:"), std::string::npos);
  // A failure adds to both the session's count and the total, unlike the good read in the test
  // before.
  EXPECT_EQ(textui::statistics.session_errors, 1);
  EXPECT_EQ(textui::statistics.errors, 1);
}

TEST_F(Progress, NothingAfterAGoodReadUnlessAsked) {
  decode::show_read_status(decode::ReadStatus::ok);
  EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
  // Even when the information is asked for, random display keeps a good read from stopping the
  // show.
  settings::settings.showFileInfo = true;
  settings::set_random_mode(true);
  decode::show_read_status(decode::ReadStatus::ok);
  EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
}

TEST_F(Progress, RandomDisplayPausesInsteadOfWaiting) {
  settings::set_random_mode(true);
  int64_t before = platform::clock_ms();
  // No key is scripted: in random mode the screen goes away by itself after the pause, and random
  // display stays on.
  EXPECT_EQ(run([] { decode::show_read_status(decode::ReadStatus::error_reading); }), -1);
  EXPECT_GE(platform::clock_ms() - before, 3850);
  EXPECT_TRUE(settings::settings.randomMode);
  // A key pressed before the pause ends random display.
  input::stuff_key(0x1C0D);
  // The stuffed key is Enter as the BIOS gives it, scan code 0x1C above character 0x0D. It is
  // already waiting when the pause begins.
  decode::random_pause(1000);
  EXPECT_FALSE(settings::settings.randomMode);
  // Without random display there is no pause at all.
  before = platform::clock_ms();
  decode::random_pause(1000);
  EXPECT_LT(platform::clock_ms() - before, 1000);
}

}  // namespace
