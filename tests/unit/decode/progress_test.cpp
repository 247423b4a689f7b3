// The progress screen and its bar, the information lines, the read-status
// screen, and random display's pause.
#include <gtest/gtest.h>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "menu/menu.h"
#include "textui/textui.h"

namespace {

using namespace decode_test;

class Progress : public DecodeTest {
 protected:
  void image(int16_t width, int16_t height) {
    image::imageInfo.width = width;
    image::imageInfo.height = height;
    image::imageInfo.totalBytes = int32_t(width) * height;
    image::imageInfo.fileName = "C:\\PICS\\TEST.GIF";
    image::imageInfo.hasFileName = true;
    rows_.assign(size_t(width) * 10, 0);
    image::imageInfo.rowBuffer = rows_.data();
    ASSERT_EQ(store::store_create(image::imageInfo.totalBytes), 0);
  }
  int bar_cells() {
    int cells = 0;
    while (cells < 40 && char_at(21 + cells, 14) == 219) ++cells;
    return cells;
  }
  std::vector<uint8_t> rows_;
};

TEST_F(Progress, TheBarFillsInStepsOfFivePercent) {
  image(3, 200);
  decode::start_progress();
  EXPECT_EQ(store::progress_step, 10);
  decode::update_progress();
  EXPECT_NE(screen_text().find("Percent Complete"), std::string::npos);
  EXPECT_EQ(bar_cells(), 0);
  uint8_t row[3] = {1, 2, 3};
  for (int16_t r = 0; r < 100; ++r) store::put_row(row, r);
  EXPECT_EQ(bar_cells(), 20);
  EXPECT_EQ(decode::decodeState.progressState, 55);
  for (int16_t r = 100; r < 200; ++r) store::put_row(row, r);
  decode::end_progress();
  EXPECT_EQ(bar_cells(), 39);
  EXPECT_EQ(decode::decodeState.progressState, 0);
  EXPECT_EQ(attr_at(21, 13), textui::color(textui::BRIGHT_TEXT));
  EXPECT_EQ(row_text(11).substr(20, 2), "0%");
  EXPECT_EQ(row_text(11).substr(57, 4), "100%");
}

TEST_F(Progress, ImagesWithoutRowsAndWithFewRows) {
  image(3, 0);
  decode::start_progress();
  decode::update_progress();
  EXPECT_EQ(bar_cells(), 39);
  EXPECT_EQ(decode::decodeState.progressState, 0);
  image(3, 4);
  decode::start_progress();
  EXPECT_EQ(store::progress_step, 0);
  decode::update_progress();
  uint8_t row[3] = {};
  store::put_row(row, 0);
  EXPECT_EQ(bar_cells(), 10);  // every row updates the bar
}

TEST_F(Progress, DecodingInformation) {
  image(100, 100);
  image::imageInfo.bits = 24;
  image::imageInfo.totalBytes = 30000;
  decode::show_decoding_info();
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

TEST_F(Progress, ReadStatusWithImageInformation) {
  settings::settings.showFileInfo = true;
  testsupport::GifFile file = one_image(8, 2, pattern(8, 2, 256), 256);
  file.images[0].localPalette = testsupport::grey_palette(256);
  file.background = 200;
  Bytes bytes = testsupport::encode_gif(file);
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
  EXPECT_EQ(attr_at(69, 16), textui::color(textui::NORMAL_TEXT) | 0x80);
  // A good read is no error.
  EXPECT_EQ(textui::statistics.session_errors, 0);
}

TEST_F(Progress, ReadStatusOfAFailure) {
  script("Enter");
  EXPECT_EQ(run([] { decode::show_read_status(decode::ReadStatus::bad_lzw_code); }), -1);
  int h = -1;
  for (int r = 0; r < 25 && h < 0; ++r)
    if (row_text(r).find("Image Read Status:") != std::string::npos) h = r;
  ASSERT_GE(h, 0);
  EXPECT_EQ(row_text(h).substr(1, 18), "Image Read Status:");
  EXPECT_EQ(row_text(h).substr(21, 12), "Bad LZW code");
  EXPECT_EQ(attr_at(21, h), textui::color(textui::WIN_TEXT));
  EXPECT_EQ(screen_text().find("Image information:"), std::string::npos);
  EXPECT_EQ(textui::statistics.session_errors, 1);
  EXPECT_EQ(textui::statistics.errors, 1);
}

TEST_F(Progress, NothingAfterAGoodReadUnlessAsked) {
  decode::show_read_status(decode::ReadStatus::ok);
  EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
  settings::settings.showFileInfo = true;
  settings::set_random_mode(true);
  decode::show_read_status(decode::ReadStatus::ok);
  EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
}

TEST_F(Progress, RandomDisplayPausesInsteadOfWaiting) {
  settings::set_random_mode(true);
  int64_t before = platform::clock_ms();
  EXPECT_EQ(run([] { decode::show_read_status(decode::ReadStatus::error_reading); }), -1);
  EXPECT_GE(platform::clock_ms() - before, 3850);
  EXPECT_TRUE(settings::settings.randomMode);
  // A key pressed before the pause ends random display.
  input::stuff_key(0x1C0D);
  decode::random_pause(1000);
  EXPECT_FALSE(settings::settings.randomMode);
  // Without random display there is no pause at all.
  before = platform::clock_ms();
  decode::random_pause(1000);
  EXPECT_LT(platform::clock_ms() - before, 1000);
}

}  // namespace
