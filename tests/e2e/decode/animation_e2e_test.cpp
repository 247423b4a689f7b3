// Animated GIFs end to end: a GIF with the looping extension plays in the
// viewer with no key, each frame a dump of its own, the viewer's keys act
// while it plays, one key leaves the file, and the loops end on the last
// frame; a GIF without the extension (or with option I) still shows its
// images one key each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_run.h"
#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using testsupport::Bytes;
using testsupport::GifFile;
using testsupport::GifImage;

constexpr int kWidth = 32, kHeight = 24;
// The palette: black, red, green, blue.
enum Colour : uint8_t { black, red, green, blue };
const Bytes kPalette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// The three frames: a full red frame, a green patch kept over it
// (disposal 1), a full blue frame; 100 ms each.
GifFile red_green_blue(const Bytes& looping) {
  GifFile file;
  file.screenWidth = kWidth;
  file.screenHeight = kHeight;
  file.globalPalette = kPalette;
  auto frame = [](int left, int top, int width, int height, uint8_t colour) {
    GifImage image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), colour);
    image.extensionsBefore = testsupport::graphic_control_extension(10, -1, 1);
    return image;
  };
  file.images = {frame(0, 0, kWidth, kHeight, red), frame(8, 6, 8, 6, green),
                 frame(0, 0, kWidth, kHeight, blue)};
  file.images[0].extensionsBefore.insert(file.images[0].extensionsBefore.begin(), looping.begin(),
                                         looping.end());
  return file;
}

class AnimationE2e : public ::testing::Test {
 protected:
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
  // The graphics screens of a run, read back.
  static std::vector<decode_e2e::Png> pictures(const RunResult& r) {
    std::vector<decode_e2e::Png> out;
    for (const Dump& d : r.dumps) {
      if (!d.graphics) continue;
      decode_e2e::Png png;
      EXPECT_TRUE(decode_e2e::read_png(d.png, &png));
      out.push_back(png);
    }
    return out;
  }
  // The colour of the logical screen's pixel (x, y) on a screen that shows
  // it centred.
  static Colour colour_at(const decode_e2e::Png& png, int x, int y) {
    const int left = (png.width - kWidth) / 2, top = (png.height - kHeight) / 2;
    const size_t at = (size_t(top + y) * size_t(png.width) + size_t(left + x)) * 3;
    const uint8_t r = png.rgb[at], g = png.rgb[at + 1], b = png.rgb[at + 2];
    if (r == 255 && g == 0 && b == 0) return red;
    if (r == 0 && g == 255 && b == 0) return green;
    if (r == 0 && g == 0 && b == 255) return blue;
    return black;
  }
  // The frame a screen shows: red, red with the green patch, or blue.
  static std::string frame_of(const decode_e2e::Png& png) {
    const Colour corner = colour_at(png, 0, 0), patch = colour_at(png, 10, 8);
    if (corner == red && patch == green) return "patch";
    if (corner == red && patch == red) return "red";
    if (corner == blue && patch == blue) return "blue";
    return "other";
  }
  static size_t menus_after_pictures(const RunResult& r) {
    size_t last_picture = 0;
    for (size_t i = 0; i < r.dumps.size(); ++i)
      if (r.dumps[i].graphics) last_picture = i;
    size_t menus = 0;
    for (size_t i = last_picture + 1; i < r.dumps.size(); ++i)
      if (!r.dumps[i].graphics && r.dumps[i].text.find("loop.gif") != std::string::npos) ++menus;
    return menus;
  }
  skimmo_test::TempDir dir;
};

TEST_F(AnimationE2e, PlaysWithNoKeyAndOneEscLeavesTheFile) {
  put("loop.gif", testsupport::encode_gif(red_green_blue(testsupport::looping_extension(0))));
  RunResult brief = run("Down Enter wait:100 Esc Esc");
  RunResult longer = run("Down Enter wait:1500 Esc Esc");
  ASSERT_EQ(brief.status, 0) << brief.err;
  ASSERT_EQ(longer.status, 0) << longer.err;
  std::vector<decode_e2e::Png> few = pictures(brief), many = pictures(longer);
  EXPECT_GE(many.size(), few.size() + 5);
  // The frames in their order, from the red one, round and round.
  const std::vector<std::string> order = {"red", "patch", "blue"};
  ASSERT_FALSE(many.empty());
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(frame_of(many[i]), order[i % 3]) << i;
  // One Esc left the file: the menu follows the last frame, and the second
  // Esc ended the run from it.
  EXPECT_GE(menus_after_pictures(longer), 1u);
}

TEST_F(AnimationE2e, AFileOperandPlaysAndItsEscOpensTheMenu) {
  put("loop.gif", testsupport::encode_gif(red_green_blue(testsupport::looping_extension(0))));
  RunResult brief = run("wait:100 Esc Esc", {"loop.gif"});
  RunResult longer = run("wait:1500 Esc Esc", {"loop.gif"});
  ASSERT_EQ(brief.status, 0) << brief.err;
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_GE(pictures(longer).size(), pictures(brief).size() + 5);
  bool patch = false;
  for (const decode_e2e::Png& png : pictures(longer)) patch = patch || frame_of(png) == "patch";
  EXPECT_TRUE(patch);
  EXPECT_GE(menus_after_pictures(longer), 1u);
}

TEST_F(AnimationE2e, TheLoopsEndOnTheLastFrameWhichStaysUntilAKey) {
  // One repetition: two passes, then the blue frame stays.
  put("loop.gif",
      testsupport::encode_gif(red_green_blue(testsupport::looping_extension(1, "ANIMEXTS1.0"))));
  RunResult r = run("Down Enter wait:5000 Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> frames;
  for (const decode_e2e::Png& png : pictures(r)) frames.push_back(frame_of(png));
  const std::vector<std::string> expected = {"red",   "patch", "blue", "red",
                                             "patch", "blue",  "blue"};
  EXPECT_EQ(frames, expected);
  EXPECT_GE(menus_after_pictures(r), 1u);
}

TEST_F(AnimationE2e, ViewerKeysActWhileItPlays) {
  put("loop.gif", testsupport::encode_gif(red_green_blue(testsupport::looping_extension(0))));
  // Tab: the next mode, and the frames go on in it.
  RunResult r = run("Down Enter Tab wait:300 Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<decode_e2e::Png> shown = pictures(r);
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.front().width, 320);
  std::vector<std::string> after_tab;
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GT(shown[i].width, 320) << i;
    after_tab.push_back(frame_of(shown[i]));
  }
  // The red frame again in the new mode (Tab came before its time was up),
  // then the frames that followed.
  EXPECT_EQ(after_tab[0], "red");
  EXPECT_EQ(after_tab[1], "patch");
  EXPECT_EQ(after_tab[2], "blue");
}

TEST_F(AnimationE2e, WithoutTheExtensionOrWithOptionIEveryImageTakesAKey) {
  GifFile still = red_green_blue({});
  still.images.resize(2);
  put("loop.gif", testsupport::encode_gif(still));
  RunResult r = run("Down Enter Esc Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  // The second image is shown on its own, at its place (8, 6) on a screen
  // of the background: nothing of the red one.
  std::vector<decode_e2e::Png> shown = pictures(r);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(frame_of(shown[0]), "red");
  auto rgb = [&](int x, int y) {
    const size_t at = (size_t(y) * size_t(shown[1].width) + size_t(x)) * 3;
    return std::vector<uint8_t>(shown[1].rgb.begin() + long(at),
                                shown[1].rgb.begin() + long(at) + 3);
  };
  EXPECT_EQ(rgb(10, 8), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(rgb(0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(rgb(160, 100), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(menus_after_pictures(r), 1u);

  put("loop.gif", testsupport::encode_gif(red_green_blue(testsupport::looping_extension(0))));
  // Option I: each image on its own, a key each, after the screens of its
  // extensions (the looping one, then a control block before each image),
  // and the read-status screen at the end.
  RunResult info = run("Down Enter Space Space Esc Space Esc Space Esc Space Esc", {"-i"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(pictures(info).size(), 3u);
}

TEST_F(AnimationE2e, ACommandFileShowsTheFramesForItsSeconds) {
  put("loop.gif", testsupport::encode_gif(red_green_blue(testsupport::looping_extension(0))));
  dir.write("show.txt", "loop.gif       2\n");  // the seconds from column 16
  // Two seconds pass with no key: the frames of those seconds, then the
  // show's end ends the run.
  RunResult r = run("wait:2000", {"-cshow.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<decode_e2e::Png> shown = pictures(r);
  EXPECT_GE(shown.size(), 19u);
  EXPECT_LE(shown.size(), 21u);
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(frame_of(shown[i]), (std::vector<std::string>{"red", "patch", "blue"}[i % 3])) << i;
}

}  // namespace
