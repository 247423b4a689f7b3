// The real program on machines whose conventional memory cannot hold a
// 640 x 480 picture: it is decoded to XMS, to EMS or to the swap file as the
// machine offers them, the read-status screen names the place, and the
// picture is shown as the file has it.
#include <gtest/gtest.h>

#include "support/gif_writer.h"
#include "support/png_read.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;

constexpr int kWidth = 640, kHeight = 480;

// Index of the picture's pixel (x, y): every row differs from its
// neighbours, so a row read back under another number shows.
uint8_t pixel(int x, int y) {
  return uint8_t(x / 3 + y * 7);
}

class StoreE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::GifFile file;
    file.screenWidth = kWidth;
    file.screenHeight = kHeight;
    // Distinct colours, so that the shown indices can be told apart.
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) file.globalPalette.push_back(uint8_t(k == 0 ? i : 255 - i));
    testsupport::GifImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.interlaced = true;  // rows arrive out of order
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) image.pixels.push_back(pixel(x, y));
    file.images.push_back(image);
    testsupport::Bytes bytes = testsupport::encode_gif(file);
    dir.write("big.gif", std::string(bytes.begin(), bytes.end()));
  }
  RunResult run(const std::string& machine, const std::string& input,
                std::vector<std::string> args = {}) {
    RunOptions o;
    o.input = input;
    o.cwd = dir.path();
    o.args = std::move(args);
    o.env = {{"SKIMMO_MACHINE", machine}, {"TEMP", dir.path()}};
    return skimmo_test::run_skimmo(o);
  }
  skimmo_test::TempDir dir;
};

struct Machine {
  const char* profile;
  const char* line;  // the first line of the decoding information
};
const Machine kMachines[] = {
    {"conv=200K", "De-compressing image to XMS"},
    {"conv=200K,xms=0", "De-compressing image to EMS"},
    {"conv=200K,xms=0,ems=0", "De-compressing image to temporary file:  "},
};

TEST_F(StoreE2e, ThePictureIsShownFromWhereItWasStored) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.profile);
    RunResult r = run(m.profile, "Down Enter Esc Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    const Dump* shown = nullptr;
    for (const Dump& d : r.dumps)
      if (d.graphics) shown = &d;
    ASSERT_NE(shown, nullptr);
    skimmo_test::Png png;
    ASSERT_TRUE(skimmo_test::read_png(shown->png, &png));
    ASSERT_TRUE(png.indexed());
    // Any mode shows at least 320 x 200 of it.
    ASSERT_GE(png.width, 320);
    ASSERT_GE(png.height, 200);
    // The screen shows the picture's top left corner, every pixel as stored.
    int wrong = 0;
    for (int y = 0; y < png.height && y < kHeight; ++y)
      for (int x = 0; x < png.width && x < kWidth; ++x)
        if (png.indices[size_t(y) * size_t(png.width) + size_t(x)] != pixel(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(StoreE2e, TheReadStatusScreenNamesThePlace) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.profile);
    RunResult r = run(m.profile, "Down Enter Esc Enter Esc", {"-i"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Dump* status = nullptr;
    for (const Dump& d : r.dumps)
      if (!d.graphics && d.text.find("Image Read Status:") != std::string::npos) status = &d;
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->row(0).rfind(m.line, 0), 0u) << status->row(0);
    EXPECT_NE(status->text.find("Total Bytes:         307200"), std::string::npos);
    EXPECT_NE(status->text.find("Read Ok"), std::string::npos);
  }
}

}  // namespace
