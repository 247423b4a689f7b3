// The real program and the decode tool turn a sideways picture upright: the
// screen shows it at its upright size, and SKIMMO_ORIENTATION=0 or the
// configuration's ORIENTATION line shows it as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "decode_run.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/tiff_writer.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;

// Each test starts from one sideways TIFF in dir. The viewer's configuration goes into the
// separate home folder, so dir holds only the picture.
class OrientationE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 x 32 white pixels as stored, a quarter turn from upright.
    testsupport::TiffImage tiff;
    tiff.width = 64;
    tiff.height = 32;
    tiff.samples = 1;
    tiff.photometric = 1;
    // Orientation 6 puts the first stored row along the right edge of the upright picture, so 64 x
    // 32 as stored becomes 32 x 64 when turned.
    tiff.orientation = 6;
    tiff.values.assign(64 * 32, 255);
    const std::vector<uint8_t> bytes = testsupport::encode_tiff(tiff);
    dir.write("sideways.tif", std::string(bytes.begin(), bytes.end()));
  }
  // The size of the lit part of the screen the viewer showed.
  void shown_size(const std::map<std::string, std::string>& env, const std::string& config,
                  int* width, int* height) {
    RunOptions o;
    o.input = "Down Enter Esc Esc";
    o.cwd = dir.path();
    o.env = env;
    o.home = home.path();
    home.write("SKIMMO.CFG", config);
    RunResult r = skimmo_test::run_skimmo(o);
    // A fatal assertion returns from this helper only, which is why the sizes come back through
    // pointers. On failure they keep the caller's values.
    ASSERT_EQ(r.status, 0) << r.err;
    const skimmo_test::Dump* shown = nullptr;
    for (const skimmo_test::Dump& d : r.dumps)
      if (d.graphics) shown = &d;
    ASSERT_NE(shown, nullptr);
    decode_e2e::Png png;
    ASSERT_TRUE(decode_e2e::read_png(shown->png, &png));
    // The box starts inside out so that the first lit pixel sets all four edges. With none lit, a
    // screen 640 wide would give a width of -1 - 640 + 1 = -640, which matches no expected size.
    int left = png.width, right = -1, top = png.height, bottom = -1;
    // Testing red alone is enough for a white picture, but any other bright pixel on the screen
    // would widen the box.
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        if (png.rgb[(size_t(y) * png.width + x) * 3] > 128) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    *width = right - left + 1;
    *height = bottom - top + 1;
  }
  skimmo_test::TempDir dir, home;
};

// The swapped width and height tell the two cases apart: 32 x 64 is turned, 64 x 32 is as stored.
// The environment and the configuration file are tried in separate runs, so each has to work
// alone.
TEST_F(OrientationE2e, TheViewerShowsThePictureUprightUnlessAskedNotTo) {
  int w = 0, h = 0;
  shown_size({}, "", &w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 64);
  shown_size({{"SKIMMO_ORIENTATION", "0"}}, "", &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  shown_size({}, "ORIENTATION (char) 0\n", &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
}

TEST_F(OrientationE2e, TheDecodeToolTurnsAsTheViewerDoes) {
  skimmo_test::TempDir out;
  const decode_e2e::DecodeRun upright =
      decode_e2e::run_decode(dir.file("sideways.tif"), out.path());
  ASSERT_EQ(upright.status, 0) << upright.out;
  ASSERT_EQ(upright.images.size(), 1u);
  EXPECT_EQ(upright.images[0].width, 32);
  EXPECT_EQ(upright.images[0].height, 64);
  const decode_e2e::DecodeRun stored =
      decode_e2e::run_decode(dir.file("sideways.tif"), out.path(), "SKIMMO_ORIENTATION=0");
  ASSERT_EQ(stored.images.size(), 1u);
  EXPECT_EQ(stored.images[0].width, 64);
  EXPECT_EQ(stored.images[0].height, 32);
}

}  // namespace
