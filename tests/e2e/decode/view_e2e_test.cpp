// The real program: Enter on a picture in the file menu decodes it and shows
// it, option I adds the read-status screen with the image information, a
// bad file shows its status message, and the file menu comes back.
#include <gtest/gtest.h>

#include "decode_run.h"
#include "support/bmp_writer.h"
#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using testsupport::Bytes;

class ViewE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::GifFile file;
    file.screenWidth = 64;
    file.screenHeight = 48;
    file.globalPalette = testsupport::colour_palette(16);
    testsupport::GifImage image;
    image.width = 64;
    image.height = 48;
    // Sixteen vertical bands, each 4 pixels wide: columns 0 to 3 get index 0 and columns 60 to 63
    // get index 15, the last entry of the 16-colour palette.
    for (int i = 0; i < 64 * 48; ++i) image.pixels.push_back(uint8_t((i % 64) / 4));
    image.extensionsBefore = testsupport::comment_extension("Hello from the test");
    file.images.push_back(image);
    put("a.gif", testsupport::encode_gif(file));
    // A run of one letter has no GIF signature, so the name alone must not make this file a
    // picture.
    put("b.gif", Bytes(300, 'z'));
  }
  void put(const std::string& name, const Bytes& bytes) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  RunResult run(const std::string& input, std::vector<std::string> args = {}) {
    RunOptions o;
    o.input = input;
    o.cwd = dir.path();
    o.args = std::move(args);
    return skimmo_test::run_skimmo(o);
  }
  // Gives the first text screen at or after `from` that holds the text, or null. The pointer leads
  // into r.dumps, so it is good only while r lives unchanged.
  static const Dump* find_text(const RunResult& r, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < r.dumps.size(); ++i)
      if (!r.dumps[i].graphics && r.dumps[i].text.find(text) != std::string::npos)
        return &r.dumps[i];
    return nullptr;
  }
  // Works by pointer difference, so d must be an element of r.dumps and not null; the tests assert
  // that before calling.
  static size_t index_of(const RunResult& r, const Dump* d) { return size_t(d - r.dumps.data()); }
  skimmo_test::TempDir dir;
};

TEST_F(ViewE2e, EnterShowsTheImageAndTheMenuComesBack) {
  RunResult r = run("Down Enter Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* shown = nullptr;
  // The last graphics dump is kept, so the search for the menu below starts after the viewer's
  // final picture.
  for (const Dump& d : r.dumps)
    if (d.graphics) shown = &d;
  ASSERT_NE(shown, nullptr);
  decode_e2e::Png png;
  ASSERT_TRUE(decode_e2e::read_png(shown->png, &png));
  // Somewhere on the screen, the image's bands of colour, left to right, as
  // the DAC's 6 bits show them.
  EXPECT_TRUE(decode_e2e::shows_colour_bands(png));
  // The file menu again after the viewer.
  EXPECT_NE(find_text(r, "a.gif", index_of(r, shown) + 1), nullptr);
}

TEST_F(ViewE2e, OptionIShowsExtensionsAndTheReadStatus) {
  // There is one Enter more here than in the -i run of ABitmapInTheSwapFile, whose picture carries
  // no comment block to show.
  RunResult r = run("Down Enter Enter Esc Enter Esc", {"-i"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* comment = find_text(r, "Image contains a comment block:");
  ASSERT_NE(comment, nullptr);
  EXPECT_NE(comment->text.find("Hello from the test"), std::string::npos);
  const Dump* status = find_text(r, "Image Read Status:");
  ASSERT_NE(status, nullptr);
  for (const char* line : {"De-compressing image...", "Dimensions:          64 x 48", "Read Ok",
                           "Image information:", "Width:              64", "Height:             48",
                           "Colors:             16", "Press any key to continue"})
    EXPECT_NE(status->text.find(line), std::string::npos) << line;
  // a.gif is also listed before the picture is opened, so only a screen later than the status
  // proves that the menu came back.
  EXPECT_NE(find_text(r, "a.gif", index_of(r, status) + 1), nullptr);
}

TEST_F(ViewE2e, ABadFileShowsItsStatusAndTheMenuComesBack) {
  RunResult r = run("Down Down Enter Enter Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* status = find_text(r, "Image Read Status:");
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("File is not of standard type"), std::string::npos);
  EXPECT_EQ(status->text.find("Image information:"), std::string::npos);
  // A file that fails to read must not reach the viewer at all, not even as an empty picture.
  for (const Dump& d : r.dumps) EXPECT_FALSE(d.graphics);
  EXPECT_NE(find_text(r, "b.gif", index_of(r, status) + 1), nullptr);
}

TEST_F(ViewE2e, ABitmapInTheSwapFile) {
  testsupport::BmpImage bmp;
  bmp.bits = 24;
  bmp.width = 300;
  bmp.height = 200;
  // 300 x 200 pixels of 3 bytes make 180,000 bytes, more than the 100K of conventional memory set
  // below. With no XMS or EMS either, the rows have to go to a temporary file.
  bmp.pixels.assign(300 * 200 * 3, 128);
  put("c.bmp", testsupport::encode_bmp(bmp));
  RunOptions o;
  o.input = "Down Down Down Enter Esc Enter Esc";
  o.cwd = dir.path();
  o.args = {"-i"};
  // TEMP is the picture folder itself, so the directory count at the end would include a swap file
  // left there.
  o.env = {{"SKIMMO_MACHINE", "conv=100K,xms=0,ems=0"}, {"TEMP", dir.path()}};
  RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* status = find_text(r, "Image Read Status:");
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("De-compressing image to temporary file:"), std::string::npos);
  EXPECT_NE(status->text.find("Total Bytes:         180000"), std::string::npos);
  // No swap file is left behind.
  EXPECT_EQ(decode_e2e::list_dir(dir.path(), "").size(), 5u);  // ".", "..", and the three pictures
}

}  // namespace
