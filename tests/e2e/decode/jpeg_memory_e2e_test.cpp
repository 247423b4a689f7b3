// JPEG files whose work arrays do not fit the free conventional memory: the
// library keeps them in its backing store (XMS, EMS or a swap file), and
// what is shown is still its own decode, index for index.
#include <gtest/gtest.h>

#include "decode_run.h"
#include "support/jpeg_codec.h"
#include "support/png_read.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using testsupport::Bytes;
using testsupport::JpegDecode;

// Drops the low two bits and refills them from the top two of the six kept, so 255 stays 255 and
// 100 becomes 101.
uint8_t through_dac(uint8_t v) {
  v = uint8_t(v >> 2);
  return uint8_t(v << 2 | v >> 4);
}

// The library's decode on the screen, centred as the viewer places it.
bool screen_shows(const skimmo_test::Png& screen, const JpegDecode& ref) {
  // Without this check a picture larger than the screen would give negative offsets below, and
  // reads outside the index array.
  if (screen.width < ref.width || screen.height < ref.height) return false;
  // Only the entries the decode uses are compared; the rest of the screen's palette may hold
  // anything.
  for (int i = 0; i < ref.colours; ++i)
    for (int k = 0; k < 3; ++k)
      if (screen.palette[size_t(i) * 3 + size_t(k)] !=
          through_dac(ref.palette[size_t(i) * 3 + size_t(k)]))
        return false;
  // An odd difference rounds down, towards the top left: 5 spare columns put 2 on the left.
  const int left = (screen.width - ref.width) / 2, top = (screen.height - ref.height) / 2;
  for (int r = 0; r < ref.height; ++r)
    if (!std::equal(ref.indices.begin() + long(r) * ref.width,
                    ref.indices.begin() + long(r + 1) * ref.width,
                    screen.indices.begin() + long(top + r) * screen.width + left))
      return false;
  return true;
}

// A progressive file spreads each block's coefficients over several scans, so the library has to
// hold those of the whole image. At two bytes each, one full-size component of 640 x 480 takes
// 614,400 bytes, which is already all of 600K.
Bytes progressive_picture(int width, int height) {
  testsupport::JpegImage image = testsupport::test_picture(width, height, 3);
  image.progressive = true;
  return testsupport::encode_jpeg(image);
}

TEST(JpegMemoryE2e, AProgressiveFileOfOnePassAndTwoPassesAtSixHundredK) {
  skimmo_test::TempDir dir;
  const Bytes jpeg = progressive_picture(640, 480);
  dir.write("p.jpg", std::string(jpeg.begin(), jpeg.end()));
  // The picture, then Alt-Q and the same picture again.
  RunOptions o;
  o.input = "Down Enter Esc Alt-Q Enter Esc Esc";
  o.cwd = dir.path();
  o.env = {{"SKIMMO_MACHINE", "conv=600K"}, {"TEMP", dir.path()}};
  RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Backing store"), std::string::npos) << r.err;
  // These point into r.dumps, so `r` must stay alive and unchanged while they are used.
  std::vector<const Dump*> shown;
  for (const Dump& d : r.dumps)
    if (d.graphics) shown.push_back(&d);
  // Has to stop the test on failure, since both entries are indexed next.
  ASSERT_EQ(shown.size(), 2u);
  skimmo_test::Png first, second;
  ASSERT_TRUE(skimmo_test::read_png(shown[0]->png, &first));
  ASSERT_TRUE(skimmo_test::read_png(shown[1]->png, &second));
  EXPECT_TRUE(screen_shows(first, testsupport::decode_jpeg_quantized(jpeg, false)));
  EXPECT_TRUE(screen_shows(second, testsupport::decode_jpeg_quantized(jpeg, true)));
}

TEST(JpegMemoryE2e, ALargeProgressiveFileIsTheLibrarysDecode) {
  skimmo_test::TempDir dir;
  const Bytes jpeg = progressive_picture(1600, 1200);
  dir.write("big.jpg", std::string(jpeg.begin(), jpeg.end()));
  // One reference serves all the machines: where the work arrays are kept must not change a single
  // index. It is the one-pass decode, the kind skimmo-decode is compared with here.
  const JpegDecode ref = testsupport::decode_jpeg_quantized(jpeg, false);
  ASSERT_TRUE(ref.ok) << ref.error;
  // Each entry takes away one more kind of memory, XMS and then EMS, so the last leaves the swap
  // file.
  for (const char* machine : {"conv=600K", "conv=600K,xms=0", "conv=600K,xms=0,ems=0"}) {
    SCOPED_TRACE(machine);
    skimmo_test::TempDir out;
    // TEMP is quoted because the string goes through the shell as it is.
    decode_e2e::DecodeRun run = decode_e2e::run_decode(
        dir.file("big.jpg"), out.path(),
        std::string("SKIMMO_MACHINE=") + machine + " TEMP='" + out.path() + "'");
    ASSERT_EQ(run.exit_status, 0) << run.out;
    ASSERT_EQ(run.images.size(), 1u) << run.out;
    const decode_e2e::DecodedImage& image = run.images[0];
    ASSERT_EQ(image.png.width, 1600);
    ASSERT_EQ(image.png.height, 1200);
    EXPECT_TRUE(image.png.indices == ref.indices);
    EXPECT_TRUE(image.png.palette == ref.palette);
  }
}

}  // namespace
