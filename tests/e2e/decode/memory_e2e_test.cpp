// The real program on machines with little conventional memory: a GIF
// decodes with its tables in XMS beside a small heap, a very wide GIF
// decodes into the swap file with no XMS or EMS at all, and each is shown
// as the file has it; Ctrl-Break while two passes count a PNG whose rows
// are kept in the swap directory leaves nothing there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/gif_writer.h"
#include "support/png_read.h"
#include "support/png_webp_writer.h"
#include "support/pty_runner.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;

using PixelRule = std::function<uint8_t(int x, int y)>;

class MemoryE2e : public ::testing::Test {
 protected:
  void write_gif(int width, int height, const PixelRule& pixel) {
    testsupport::GifFile file;
    file.screenWidth = width;
    file.screenHeight = height;
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) file.globalPalette.push_back(uint8_t(k == 1 ? i : 255 - i));
    testsupport::GifImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        image.pixels[size_t(y) * size_t(width) + size_t(x)] = pixel(x, y);
    file.images.push_back(std::move(image));
    testsupport::Bytes bytes = testsupport::encode_gif(file);
    dir.write("pic.gif", std::string(bytes.begin(), bytes.end()));
  }
  RunResult run(const std::string& machine, const std::string& input,
                std::vector<std::string> args) {
    RunOptions o;
    o.input = input;
    o.cwd = dir.path();
    o.args = std::move(args);
    o.env = {{"SKIMMO_MACHINE", machine}, {"TEMP", dir.path()}};
    return skimmo_test::run_skimmo(o);
  }
  static std::vector<const Dump*> graphics(const RunResult& r) {
    std::vector<const Dump*> out;
    for (const Dump& d : r.dumps)
      if (d.graphics) out.push_back(&d);
    return out;
  }
  static const Dump* status_screen(const RunResult& r) {
    for (const Dump& d : r.dumps)
      if (!d.graphics && d.text.find("Image Read Status:") != std::string::npos) return &d;
    return nullptr;
  }
  // Pixels of the screen that differ from the picture seen from (left, top).
  static int wrong_pixels(const Dump& d, int left, int top, int width, int height,
                          const PixelRule& pixel) {
    skimmo_test::Png png;
    if (!skimmo_test::read_png(d.png, &png) || !png.indexed()) return -1;
    int wrong = 0;
    for (int y = 0; y < png.height && top + y < height; ++y)
      for (int x = 0; x < png.width && left + x < width; ++x)
        if (png.indices[size_t(y) * size_t(png.width) + size_t(x)] != pixel(left + x, top + y))
          ++wrong;
    return wrong;
  }
  static std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  skimmo_test::TempDir dir;
};

TEST_F(MemoryE2e, ASmallHeapWithXmsDecodesAGif) {
  const PixelRule pixel = [](int x, int y) { return uint8_t(x * 3 + y * 5 + (x * y) % 7); };
  write_gif(249, 179, pixel);
  RunResult r = run("conv=100K", "Down Enter Esc Enter Esc", {"-i"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* status = status_screen(r);
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("Read Ok"), std::string::npos) << status->text;
  EXPECT_EQ(status->text.find("Insufficient Memory"), std::string::npos);
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 1u);
  // The whole picture is on the screen, centred; rows are drawn in whole
  // groups of 4 pixels, so the last odd column is not.
  skimmo_test::Png png;
  ASSERT_TRUE(skimmo_test::read_png(shown[0]->png, &png));
  const int left = (png.width - 249) / 2, top = (png.height - 179) / 2;
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  int wrong = 0;
  for (int y = 0; y < 179; ++y)
    for (int x = 0; x < (249 & ~3); ++x)
      if (png.indices[size_t(top + y) * size_t(png.width) + size_t(left + x)] != pixel(x, y))
        ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(MemoryE2e, AVeryWideGifGoesToTheSwapFileWithoutXmsOrEms) {
  constexpr int kSide = 12000;
  // A band of colour a row, changing every 3,000 columns: rows read back
  // under another number, or columns out of place, show.
  const PixelRule pixel = [](int x, int y) { return uint8_t(y * 7 + (x / 3000) * 50); };
  write_gif(kSide, kSide, pixel);
  // Without scaling the viewer shows the top left corner; End pans to the
  // bottom right one.
  RunResult r = run("conv=200K,xms=0,ems=0", "Down Enter End Space Enter Esc", {"-i", "-s"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump* status = status_screen(r);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->row(0).rfind("De-compressing image to temporary file:  ", 0), 0u)
      << status->row(0);
  EXPECT_NE(status->text.find("Read Ok"), std::string::npos) << status->text;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(wrong_pixels(*shown[0], 0, 0, kSide, kSide, pixel), 0);
  skimmo_test::Png png;
  ASSERT_TRUE(skimmo_test::read_png(shown[1]->png, &png));
  EXPECT_EQ(wrong_pixels(*shown[1], kSide - png.width, kSide - png.height, kSide, kSide, pixel), 0);
}

// Ctrl-Break in the first of two passes over a PNG whose rows are kept in
// the swap directory (the heap is too small for them), at a terminal: the
// run ends as Ctrl-Break ends it, and the swap directory is left empty.
TEST_F(MemoryE2e, CtrlBreakWhileTwoPassesCountAPngLeavesTheSwapDirectoryEmpty) {
  testsupport::PngImage image;
  image.width = 2400;
  image.height = 1600;
  const testsupport::Bytes rgb = testsupport::smooth_picture(image.width, image.height);
  image.samples.assign(rgb.begin(), rgb.end());
  const testsupport::Bytes png = testsupport::encode_png(image);
  dir.write("pic.png", std::string(png.begin(), png.end()));
  skimmo_test::TempDir swap, home;
  skimmo_test::PtyRun run({},
                          {{"SKIMMO_HOST", "tty"},
                           {"SKIMMO_HOME", home.path()},
                           {"SKIMMO_MACHINE", "conv=3M,xms=0,ems=0"},
                           {"TEMP", swap.path()}},
                          dir.path());
  ASSERT_TRUE(run.wait_for("File Count:")) << run.output();
  run.type("\x1bq");  // Alt-Q: two passes
  run.type("p\r");    // the search puts the bar on pic.png, Enter shows it
  ASSERT_TRUE(run.wait_for("Quantizing and dithering image to 256 colors...")) << run.output();
  // The rows are being kept: the process maps the swap directory's unnamed file.
  bool kept = false;
  for (int i = 0; i < 1000 && !kept; ++i) {
    kept = read_text("/proc/" + std::to_string(run.pid()) + "/maps").find(swap.path()) !=
           std::string::npos;
    if (!kept) usleep(2000);
  }
  EXPECT_TRUE(kept);
  run.signal(SIGINT);
  EXPECT_EQ(run.wait_exit(), 3) << run.output();
  EXPECT_TRUE(std::filesystem::is_empty(swap.path()));
}

}  // namespace
