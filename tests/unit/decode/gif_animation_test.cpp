// Animated GIFs: the compositor on the logical screen in the store
// (disposal methods, transparency, clipping, hostile sizes), the colours of
// frames with their own tables, the look that tells an animation from a
// still file, and whole animations read pass by pass.
#include "decode/gif_animation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "display/display.h"
#include "platform/platform.h"

namespace {

using namespace decode_test;
using decode::FrameLayout;
using testsupport::GifFile;
using testsupport::GifImage;

// Screens and frames as text: one hexadecimal digit a pixel, "/" between rows.
Bytes cells(const std::string& rows) {
  // Digits give 0 to 9 and letters from 'a' give 10 upwards: "12/a0" becomes 1, 2, 10, 0. The
  // slashes are dropped, so the width has to be known from elsewhere, and other characters are not
  // rejected.
  Bytes out;
  for (char c : rows)
    if (c != '/') out.push_back(uint8_t(c <= '9' ? c - '0' : c - 'a' + 10));
  return out;
}
// The reverse of `cells`: 1, 2, 3, 4 at width 2 is "12/34". Just the low four bits are written, so
// 16 would look like 0, and `width` must not be 0 when there is more than one pixel.
std::string text(const Bytes& pixels, int width) {
  std::string out;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i > 0 && i % size_t(width) == 0) out += '/';
    out += "0123456789abcdef"[pixels[i] & 15];
  }
  return out;
}

class Compositing : public DecodeTest {
 protected:
  // A store for a screen of `width` x `height` with the rows a restoring
  // frame keeps behind it, as the player makes it.
  void make_store(int width, int height) {
    // The height is doubled while the store is made and put back afterwards, so that `imageInfo`
    // describes the screen alone. For 4 x 3 the store holds 24 pixels: 12 of the screen and 12 for
    // rows kept behind it.
    image::imageInfo.width = int16_t(width);
    image::imageInfo.height = int16_t(height * 2);
    ASSERT_EQ(store::store_create(width * height * 2), 0);
    image::imageInfo.height = int16_t(height);
  }
  // Reads the first `width` * `height` pixels of the store, row by row at offset y * width. The
  // rows kept behind the screen are left out.
  static std::string screen(int width, int height) {
    Bytes all(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      store::store_get(all.data() + size_t(y) * size_t(width), int16_t(width), y * width);
    return text(all, width);
  }
};

// One frame of a case: where it goes, its rows ("" for a frame too large to
// write out: its rows are all 5, as many as reach past the screen), the
// screen once it is drawn and once it is disposed of.
struct Step {
  // In the order left, top, width, height, transparent index (-1 for none), disposal.
  FrameLayout frame;
  std::string pixels;
  std::string drawn;
  std::string disposed;
};
struct CompositorCase {
  const char* name;
  int width, height, background;
  std::vector<Step> steps;
  bool mapped = false;   // frames are drawn through the map i -> i + 1
  bool restores = true;  // the store keeps the rows that restoring frames need
};

TEST_F(Compositing, DisposalTransparencyClippingAndHostileSizes) {
  // The largest value a 16-bit size or position in a GIF can have.
  constexpr int kMax = 65535;
  // Steps of one case build on the screen left by the step before. In the transparency case index
  // 9 lets the screen through: row 9494 over 1111 gives 1414. Its disposal then clears the frame's
  // whole area, the transparent pixels included. In the last case transparency is tested before
  // the map: 1 is transparent and leaves 0, while 2 and 3 are drawn as 3 and 4, giving 034.
  const CompositorCase cases[] = {
      {"disposal 0 and 1 leave the frame",
       4,
       3,
       0,
       {{{1, 1, 2, 1, -1, 0}, "55", "0000/0550/0000", "0000/0550/0000"},
        {{0, 0, 1, 1, -1, 1}, "6", "6000/0550/0000", "6000/0550/0000"}}},
      {"undefined disposals 4 to 7 leave it too",
       2,
       1,
       0,
       {{{0, 0, 1, 1, -1, 4}, "3", "30", "30"}, {{1, 0, 1, 1, -1, 7}, "4", "34", "34"}}},
      {"disposal 2 clears the frame's area to the background",
       4,
       3,
       7,
       {{{0, 0, 4, 3, -1, 1}, "1111/1111/1111", "1111/1111/1111", "1111/1111/1111"},
        {{1, 0, 2, 2, -1, 2}, "22/22", "1221/1221/1111", "1771/1771/1111"}}},
      {"disposal 3 restores what lay under the frame",
       4,
       3,
       0,
       {{{0, 0, 4, 3, -1, 1}, "1234/5678/9abc", "1234/5678/9abc", "1234/5678/9abc"},
        {{0, 1, 3, 2, -1, 3}, "ddd/ddd", "1234/ddd8/dddc", "1234/5678/9abc"},
        {{3, 0, 1, 3, -1, 3}, "e/e/e", "123e/567e/9abe", "1234/5678/9abc"}}},
      {"transparent pixels leave the screen's",
       4,
       3,
       0,
       {{{0, 0, 4, 3, -1, 1}, "1111/2222/3333", "1111/2222/3333", "1111/2222/3333"},
        {{0, 0, 4, 3, 9, 2}, "9494/4949/9999", "1414/4242/3333", "0000/0000/0000"}}},
      {"a frame past the right and bottom edges is clipped, and so is its disposal",
       4,
       3,
       0,
       {{{0, 0, 4, 3, -1, 1}, "1111/1111/1111", "1111/1111/1111", "1111/1111/1111"},
        {{2, 1, 4, 4, -1, 2}, "5555/5555/5555/5555", "1111/1155/1155", "1111/1100/1100"}}},
      {"a frame outside the screen draws and disposes of nothing",
       3,
       2,
       0,
       {{{0, 0, 3, 2, -1, 1}, "123/456", "123/456", "123/456"},
        {{3, 0, 2, 2, -1, 2}, "77/77", "123/456", "123/456"},
        {{0, 2, 2, 1, -1, 3}, "77", "123/456", "123/456"},
        {{kMax, kMax, kMax, kMax, -1, 3}, "", "123/456", "123/456"}}},
      {"the largest frame covers the screen and restores it",
       3,
       2,
       0,
       {{{0, 0, 3, 2, -1, 1}, "123/456", "123/456", "123/456"},
        {{0, 0, kMax, kMax, -1, 3}, "", "555/555", "123/456"},
        {{1, 1, kMax, 1, 1, 2}, "", "123/455", "123/400"}}},
      {"a frame of no size draws nothing",
       2,
       2,
       0,
       {{{0, 0, 2, 2, -1, 1}, "12/34", "12/34", "12/34"},
        {{1, 1, 0, 0, -1, 2}, "", "12/34", "12/34"}}},
      {"without the rows behind the screen a restoring frame stays",
       2,
       1,
       0,
       {{{0, 0, 2, 1, -1, 1}, "12", "12", "12"}, {{0, 0, 1, 1, -1, 3}, "5", "52", "52"}},
       false,
       false},
      {"a frame's colours go through its map, transparency by its own index",
       3,
       1,
       0,
       {{{0, 0, 3, 1, 1, 1}, "123", "034", "034"}},
       true},
  };
  for (const CompositorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own machine, and `install_sink` sets up the store again on it before
    // `make_store` takes any memory.
    machine({});
    install_sink();
    make_store(c.width, c.height);
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = uint8_t(i + 1);
    {
      // Lives in an inner block so that it is gone before the store is released and the heap
      // counted; whatever it took must be back by then.
      decode::Compositor screen_(c.width, c.height, uint8_t(c.background), c.restores);
      // Has to succeed before the screen is cleared or drawn on; without its row the case cannot
      // go on.
      ASSERT_TRUE(screen_.take_row());
      screen_.clear();
      EXPECT_EQ(screen(c.width, c.height),
                text(Bytes(size_t(c.width) * size_t(c.height), uint8_t(c.background)), c.width));
      for (const Step& s : c.steps) {
        // The order for a frame is `begin`, its rows, then `dispose`. The screen is compared
        // before and after disposal, since the next step starts from the disposed one.
        screen_.begin(s.frame, c.mapped ? map : nullptr);
        // Stops two rows below the screen, which is enough to show that rows past the bottom are
        // dropped without sending all 65535. A frame of no size sends no row at all.
        if (s.pixels.empty()) {
          const Bytes row(size_t(s.frame.width), 5);
          for (int32_t y = 0; y < s.frame.height && y < c.height + 2; ++y)
            screen_.put_row(y, row.data());
        } else {
          const Bytes pixels = cells(s.pixels);
          // `y` counts from the top of the frame, not of the screen: the first row of a frame at
          // top 1 is still row 0.
          for (int32_t y = 0; y < s.frame.height; ++y)
            screen_.put_row(y, pixels.data() + size_t(y) * size_t(s.frame.width));
        }
        EXPECT_EQ(screen(c.width, c.height), s.drawn);
        screen_.dispose();
        EXPECT_EQ(screen(c.width, c.height), s.disposed);
      }
    }
    store::store_release();
    // Checks that neither the compositor nor the store left a block behind.
    EXPECT_EQ(platform::heap_state.live_blocks, 0u);
  }
}

TEST(MapToPalette, OwnIndexFirstThenTheNearestColour) {
  const Bytes in_use = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};  // black, red, green, blue
  struct Case {
    const char* name;
    Bytes local;
    Bytes expected;  // the map of the local entries
  };
  // In the last case 128, 128, 0 is 127 and 128 away from red and from green in the two channels,
  // but 128 and 128 from black. Red and green tie, and the lower index, 1, wins.
  const Case cases[] = {
      {"the same colours keep their indices", in_use, {0, 1, 2, 3}},
      {"a colour at another index goes there", {0, 0, 255, 0, 0, 0}, {3, 0}},
      {"a colour near one goes to it", {250, 10, 10, 20, 20, 20, 10, 200, 60}, {1, 0, 2}},
      {"of two as near, the first", {128, 128, 0}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not filled in here, so the call must set all 256 entries, not just those of the local table.
    uint8_t map[256];
    decode::map_to_palette(c.local.data(), int(c.local.size() / 3), in_use.data(), 4, map);
    EXPECT_EQ(Bytes(map, map + c.expected.size()), c.expected);
    // Entries past the frame's table keep their index.
    for (size_t i = c.expected.size(); i < 256; ++i) ASSERT_EQ(map[i], i);
  }
  uint8_t map[256];
  // With no colours in use there is nothing to match, and every index must stay as it is, those of
  // the local table included.
  decode::map_to_palette(in_use.data(), 4, in_use.data(), 0, map);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(map[i], i);
}

// A file of `count` 2 x 2 frames, the extensions of each before it.
GifFile frames_file(const std::vector<Bytes>& extensions, int screen = 4) {
  GifFile file;
  file.screenWidth = screen;
  file.screenHeight = screen;
  // Four colours take 12 bytes, which the scanning test counts on when it seeks to 13 + 12.
  // Changing the number means changing those seeks.
  file.globalPalette = testsupport::colour_palette(4);
  for (const Bytes& e : extensions) {
    GifImage image;
    image.width = 2;
    image.height = 2;
    image.pixels = {1, 2, 3, 1};
    image.extensionsBefore = e;
    file.images.push_back(image);
  }
  return file;
}

// Joins blocks in file order, the left one first, so that several extensions can be placed before
// one image.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ScanGifAnimation, TellsAnimationsFromStillFiles) {
  using testsupport::graphic_control_extension;
  using testsupport::looping_extension;
  struct Case {
    const char* name;
    GifFile file;
    bool looping;
    int32_t loops, frames;
    bool restores, plays;
  };
  GifFile moved = frames_file({looping_extension(0), {}});
  moved.images[0].left = 2;
  moved.images[0].top = 3;
  moved.images[0].width = 10;
  moved.images[0].height = 20;
  moved.images[0].pixels.assign(200, 1);
  GifFile cut = frames_file({looping_extension(0), {}, {}});
  // The loop extension must come before the first image; if it does not, the scan gives up there
  // and the frame count stays 0. A loop count of 0 stands for playing until a key, and is also the
  // result when the loop sub-block is lacking. `plays` needs more than one frame besides the
  // extension. The XMP case carries data shaped like a loop count of 3, but its name rules it out.
  const Case cases[] = {
      {"no extension", frames_file({{}, {}, {}}), false, 0, 0, false, false},
      {"NETSCAPE2.0 until a key", frames_file({looping_extension(0), {}, {}}), true, 0, 3, false,
       true},
      {"ANIMEXTS1.0 five times more", frames_file({looping_extension(5, "ANIMEXTS1.0"), {}}), true,
       5, 2, false, true},
      {"the extension after the first image", frames_file({{}, looping_extension(0)}), false, 0, 0,
       false, false},
      {"another application",
       frames_file({testsupport::application_extension("XMP DataXMP", {1, 3, 0}), {}}), false, 0, 0,
       false, false},
      {"without its loop sub-block",
       frames_file({testsupport::application_extension("NETSCAPE2.0", {}), {}}), true, 0, 2, false,
       true},
      {"one frame is a still picture", frames_file({looping_extension(3)}), true, 3, 1, false,
       false},
      {"a restoring frame",
       frames_file({looping_extension(0) + graphic_control_extension(5, -1, 1),
                    graphic_control_extension(5, 2, 3)}),
       true, 0, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = testsupport::encode_gif(c.file);
    decode::MemorySource source(bytes.data(), bytes.size());
    // Skips the 13 bytes of signature and screen descriptor and the 12 of the palette, because the
    // scan starts at the first block after them.
    ASSERT_TRUE(source.seek(13 + 12));
    decode::AnimationScan scan = decode::scan_gif_animation(source);
    EXPECT_EQ(scan.looping, c.looping);
    EXPECT_EQ(scan.loops, c.loops);
    EXPECT_EQ(scan.frames, c.frames);
    EXPECT_EQ(scan.restores, c.restores);
    EXPECT_EQ(scan.plays(), c.plays);
    // A still file is read only up to its first image.
    if (!c.looping) {
      EXPECT_LT(source.position(), bytes.size() - 10);
    }
  }
  Bytes bytes = testsupport::encode_gif(moved);
  decode::MemorySource source(bytes.data(), bytes.size());
  ASSERT_TRUE(source.seek(13 + 12));
  decode::AnimationScan scan = decode::scan_gif_animation(source);
  // Left 2 + width 10 and top 3 + height 20. Both edges lie past the 4 x 4 screen and are reported
  // unclipped.
  EXPECT_EQ(scan.firstRight, 12);
  EXPECT_EQ(scan.firstBottom, 23);
  // A file cut inside its second image counts the images begun.
  bytes = testsupport::encode_gif(cut);
  bytes.resize(bytes.size() - 8);
  decode::MemorySource cut_source(bytes.data(), bytes.size());
  ASSERT_TRUE(cut_source.seek(13 + 12));
  EXPECT_EQ(decode::scan_gif_animation(cut_source).frames, 2);
}

class Animation : public DecodeTest {
 protected:
  // One string for each image kept, in the order shown, each split into rows at its own width.
  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    for (const Shown& s : shown) out.push_back(text(s.pixels, s.width));
    return out;
  }
};

// The frames on a 4 x 3 screen of background 0.
GifImage frame(int left, int top, int width, int height, const std::string& rows, int disposal,
               int transparent = -1) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.pixels = cells(rows);
  // The arguments are delay, transparent index and disposal; a delay of 10 hundredths is 100 ms.
  // With an empty `rows` the caller must supply the pixels or the raw data itself.
  image.extensionsBefore = testsupport::graphic_control_extension(10, transparent, disposal);
  return image;
}
GifFile animation(std::vector<GifImage> images, int loops = 0) {
  GifFile file;
  file.screenWidth = 4;
  file.screenHeight = 3;
  file.globalPalette = testsupport::colour_palette(16);
  file.images = std::move(images);
  // Needs at least one image. The loop extension goes in front of the first image's own
  // extensions, since it is not recognised after that image.
  Bytes& first = file.images[0].extensionsBefore;
  first = testsupport::looping_extension(loops) + first;
  return file;
}

TEST_F(Animation, EachFrameOfAPassIsComposedOnTheLogicalScreen) {
  GifFile file = animation({frame(0, 0, 4, 3, "1111/1111/1111", 1), frame(1, 1, 2, 1, "22", 2),
                            frame(0, 0, 4, 1, "3553", 3, 5), frame(3, 2, 1, 1, "4", 0)});
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  EXPECT_EQ(keeping.animations, 1);
  // Frame 2 draws 22 in the middle row and its disposal clears that to 00. Frame 3 draws 3553 with
  // 5 transparent, so the row shows 3113, and disposal 3 brings 1111 back. Frame 4 adds its 4 in
  // the corner of what is left.
  const std::vector<std::string> expected = {"1111/1111/1111", "1111/1221/1111", "3113/1001/1111",
                                             "1111/1001/1114"};
  EXPECT_EQ(frames(), expected);
  // Whatever the size and place of the frame, the sink gets the whole logical screen at 0, 0 with
  // the global palette.
  for (const Shown& s : shown) {
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.top, 0);
    EXPECT_FALSE(s.own_palette);
    EXPECT_EQ(s.count, 16);
  }
  EXPECT_EQ(image::imageInfo.totalBytes, 12);
}

// An animation is shown in a single palette, so a frame with its own table has its indices
// translated to the nearest colours in use.
TEST_F(Animation, AFrameWithItsOwnColoursIsShownInThePaletteInUse) {
  GifImage second = frame(0, 0, 4, 1, "0123", 1);
  // Near red, exactly the palette's entry 9, near black, entry 2 at its own place.
  second.localPalette = {250, 5, 0, 36, 36, 0, 3, 3, 3, 72, 0, 0};
  GifFile file = animation({frame(0, 0, 4, 3, "ffff/ffff/ffff", 1), second});
  file.globalPalette = testsupport::colour_palette(16);
  Bytes palette = file.globalPalette;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].palette, palette);  // the palette never changes
  // The second frame covers just the top row. Its pixels 0, 1, 2, 3 become 7 (red), 9, 0 (black)
  // and 2.
  EXPECT_EQ(text(shown[1].pixels, 4).substr(0, 4), "7902");
}

TEST_F(Animation, WithoutAGlobalTableTheFirstFramesColoursAreInUse) {
  GifImage first = frame(0, 0, 4, 3, "0101/0101/0101", 1);
  first.localPalette = {10, 20, 30, 200, 100, 0};
  GifImage second = frame(0, 0, 2, 1, "01", 1);
  // The first frame's two colours in reverse order, so the pixels 0 and 1 have to come out as 1
  // and 0: the top row 0101 becomes 1001.
  second.localPalette = {200, 100, 0, 10, 20, 30};
  GifFile file = animation({first, second});
  file.globalPalette.clear();
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].own_palette);
  EXPECT_EQ(shown[0].palette, first.localPalette);
  EXPECT_EQ(text(shown[1].pixels, 4), "1001/0101/0101");
}

TEST_F(Animation, AnInterlacedFrameTakesItsRowsInTheirPlaces) {
  GifFile file = {};
  file.screenWidth = 1;
  file.screenHeight = 8;
  file.globalPalette = testsupport::colour_palette(16);
  GifImage still;
  still.width = 1;
  still.height = 8;
  still.pixels = cells("0/0/0/0/0/0/0/0");
  GifImage woven = still;
  // Interlaced data brings the rows in the order 0, 4, 2, 6, 1, 3, 5, 7. Written down as they
  // arrive they would show as 1/5/3/7/2/4/6/8.
  woven.pixels = cells("1/2/3/4/5/6/7/8");
  woven.interlaced = true;
  file.images = {still, woven};
  file.images[0].extensionsBefore = testsupport::looping_extension(0);
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(text(shown[1].pixels, 1), "1/2/3/4/5/6/7/8");
}

TEST_F(Animation, TheScreenGrowsToTakeInTheFirstFrame) {
  GifFile file = animation({frame(2, 1, 3, 2, "123/456", 1), frame(0, 0, 1, 1, "7", 1)});
  // The screen becomes 5 x 3: the frame's right edge, 2 + 3, beats the width 0, and its bottom
  // edge, 1 + 2, beats the height 2. What the frame does not cover is background.
  file.screenWidth = 0;
  file.screenHeight = 2;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  const std::vector<std::string> expected = {"00000/00123/00456", "70000/00123/00456"};
  EXPECT_EQ(frames(), expected);
}

TEST_F(Animation, AFrameThatFailsEndsTheAnimationWithItsStatus) {
  struct Case {
    const char* name;
    Bytes second;    // the second frame's data after its descriptor
    bool file_ends;  // nothing follows it
    decode::ReadStatus status;
    std::vector<std::string> frames;  // what it composed is shown, and no frame after it
  };
  // The frames' data starts with the byte 2, the minimum code size. Codes are then 3 bits wide at
  // first: 4 clears the table, 5 ends the data and 6 is the first free slot.
  testsupport::CodePacker bad;
  bad.put(4, 3);
  bad.put(7, 3);  // past the table
  testsupport::CodePacker cut;
  cut.put(4, 3);
  cut.put(2, 3);
  cut.put(2, 3);  // the second frame's first row; the last byte's padding reads as two pixels
                  // 0, and the file ends
  const Case cases[] = {
      {"a bad symbol size",
       {9, 1, 0, 0},
       false,
       decode::ReadStatus::bad_symbol_size,
       {"1111/1111/1111", "1111/1111/1111"}},
      {"a bad code",
       Bytes{2} + testsupport::sub_blocks(bad.finish()),
       false,
       decode::ReadStatus::bad_lzw_code,
       {"1111/1111/1111", "1111/1111/1111"}},
      {"the file ends inside it",
       Bytes{2} + testsupport::sub_blocks(cut.finish(), {255, {}, false}),
       true,
       decode::ReadStatus::unexpected_eof,
       {"1111/1111/1111", "2211/0011/1111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    GifImage second = frame(0, 0, 2, 2, "22/22", 1);
    // Written in place of the encoded pixels, so the descriptor still promises a 2 x 2 frame that
    // the data does not deliver.
    second.rawData = c.second;
    std::vector<GifImage> images = {frame(0, 0, 4, 3, "1111/1111/1111", 1), second};
    // A sound frame after the bad one: its 3 must not turn up, which shows that reading stopped at
    // the failure.
    if (!c.file_ends) images.push_back(frame(0, 0, 1, 1, "3", 1));
    GifFile file = animation(images);
    file.trailer = !c.file_ends;
    EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), c.status);
    EXPECT_EQ(frames(), c.frames);
  }
  // A first frame that fails shows nothing.
  shown.clear();
  GifImage first = frame(0, 0, 2, 2, "22/22", 1);
  testsupport::CodePacker bad_first;
  bad_first.put(4, 3);
  // Slot 6 cannot be used yet, as no code came before it to build on. It has a status of its own,
  // apart from that of code 7 above.
  bad_first.put(6, 3);  // the slot being defined, right after a clear
  first.rawData = Bytes{2} + testsupport::sub_blocks(bad_first.finish());
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(animation({first, frame(0, 0, 1, 1, "3", 1)}))),
            decode::ReadStatus::bad_first_code);
  EXPECT_TRUE(shown.empty());
}

TEST_F(Animation, HostileFrameSizesAreClippedToTheScreen) {
  // Two rows of the widest frame, and the largest frame far off the screen
  // whose data ends at once.
  GifImage wide = frame(0, 0, 65535, 2, "", 1);
  // Just the first four pixels of either row fall on the screen, so its top two rows become 2222.
  wide.pixels.assign(65535 * 2, 2);
  GifImage far = frame(65535, 65535, 65535, 65535, "", 2);
  testsupport::CodePacker end;
  // A clear code and at once the end code: the frame has no pixels. It still counts as a frame, so
  // the same screen is expected twice, and its disposal clears nothing.
  end.put(4, 3);
  end.put(5, 3);
  far.rawData = Bytes{2} + testsupport::sub_blocks(end.finish());
  GifFile file =
      animation({frame(0, 0, 4, 3, "1111/1111/1111", 1), wide, far, frame(3, 2, 1, 1, "3", 1)});
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  const std::vector<std::string> expected = {"1111/1111/1111", "2222/2222/1111", "2222/2222/1111",
                                             "2222/2222/1113"};
  EXPECT_EQ(frames(), expected);
  // Only the first frame can enlarge the screen; the later, larger ones must leave it at 4 x 3.
  EXPECT_EQ(image::imageInfo.width, 4);
  EXPECT_EQ(image::imageInfo.height, 3);
}

// A sink that plays an animation to its end (or a number of frames): the
// pass of each frame shown and the screen left when the frames end.
class PlayingSink final : public decode::ReaderSink {
 public:
  bool plays_animations() const override { return true; }
  void show_animation(int16_t, const uint8_t*, int16_t, display::Frames& frames,
                      uint8_t* rows) override {
    // The first frame is already composed when the sink is called, so it is recorded before
    // `next_frame` asks for another.
    passes.push_back(frames.pass());
    delays.push_back(frames.delay_ms());
    // The limit is tested first, so no frame is composed that would not be recorded. `ended` below
    // is true when the frames ran out before the limit was reached.
    while (int(passes.size()) < limit && frames.next_frame()) {
      passes.push_back(frames.pass());
      delays.push_back(frames.delay_ms());
    }
    ended = int(passes.size()) < limit;
    const image::ImageInfo& info = image::imageInfo;
    Bytes all;
    // Read from the store after playing, so `last` is the screen as it was left, including any
    // disposal done by then.
    for (int16_t row = 0; row < info.height; ++row) {
      store::get_row(row, rows);
      all.insert(all.end(), rows, rows + info.width);
    }
    last = text(all, info.width);
  }
  int limit = 100;
  std::vector<int32_t> passes, delays;
  bool ended = false;
  std::string last;
};

TEST_F(Animation, ThePassesRepeatAsTheLoopCountSaysAndTheLastFrameStays) {
  PlayingSink sink;
  decode::set_reader_sink(&sink);
  // Two repetitions after the first pass; the last frame would clear itself.
  GifFile file = animation({frame(0, 0, 4, 3, "1111/1111/1111", 1), frame(0, 0, 2, 1, "22", 2)}, 2);
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  // A loop count of 2 means three passes, 0 to 2, of two frames each.
  EXPECT_EQ(sink.passes, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
  EXPECT_TRUE(sink.ended);
  // The disposal of the final frame is not carried out; otherwise the two 2s would have been
  // cleared to 0.
  EXPECT_EQ(sink.last, "2211/1111/1111");
  // Until a key: the frames go on.
  PlayingSink forever;
  forever.limit = 50;
  decode::set_reader_sink(&forever);
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(animation(
                {frame(0, 0, 4, 3, "1111/1111/1111", 1), frame(0, 0, 2, 1, "22", 2)}, 0))),
            decode::ReadStatus::ok);
  EXPECT_FALSE(forever.ended);
  // 50 frames at two a pass are 25 passes, counted from 0.
  EXPECT_EQ(forever.passes.back(), 24);
}

TEST_F(Animation, WhetherAnAnimationPlaysIsTheSinksChoice) {
  // File information asked for keeps the program's sink to image by image
  // (below); a sink that takes animations is given one whatever the options.
  settings::settings.showFileInfo = true;
  PlayingSink sink;
  decode::set_reader_sink(&sink);
  GifFile file = animation({frame(0, 0, 4, 3, "1111/1111/1111", 1), frame(0, 0, 2, 1, "22", 2)}, 1);
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  EXPECT_EQ(sink.passes, (std::vector<int32_t>{0, 0, 1, 1}));
  // The program's own sink looks at the setting when it is asked, so the same object gives both
  // answers.
  decode::ScreenSink screens;
  EXPECT_FALSE(screens.plays_animations());
  settings::settings.showFileInfo = false;
  EXPECT_TRUE(screens.plays_animations());
}

TEST_F(Animation, DelaysUnderTwoHundredthsAreATenth) {
  PlayingSink sink;
  decode::set_reader_sink(&sink);
  GifFile file = animation({frame(0, 0, 1, 1, "1", 1), frame(0, 0, 1, 1, "2", 1),
                            frame(0, 0, 1, 1, "3", 1), frame(0, 0, 1, 1, "4", 1)},
                           1);
  // Replaces all that `animation` put there, so the loop extension has to be written again or the
  // file would count as still.
  file.images[0].extensionsBefore =
      testsupport::looping_extension(1) + testsupport::graphic_control_extension(0);
  file.images[1].extensionsBefore = testsupport::graphic_control_extension(1);
  file.images[2].extensionsBefore = testsupport::graphic_control_extension(2);
  file.images[3].extensionsBefore = {};  // no control block at all
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  // Two passes over four frames. Delays of 0 and 1 hundredths and a lacking control block become
  // 100 ms, while 2 hundredths stay 20 ms.
  EXPECT_EQ(sink.delays, (std::vector<int32_t>{100, 100, 20, 100, 100, 100, 20, 100}));
}

TEST_F(Animation, RestoringFramesPlayAlikeInEveryKindOfStore) {
  // A screen of 40,000 bytes with its second screen's rows: more than
  // conventional memory takes beside its reserve on the small machines.
  GifFile file = animation({frame(0, 0, 4, 3, "1234/5678/9abc", 1),
                            frame(1, 0, 2, 3, "dd/dd/dd", 3), frame(0, 2, 4, 1, "eeee", 1)});
  file.screenWidth = 200;
  file.screenHeight = 100;
  file.images[0].left = 196;
  file.images[0].top = 97;
  file.images[1].left = 197;
  file.images[1].top = 97;
  file.images[2].left = 196;
  file.images[2].top = 99;
  const Bytes bytes = testsupport::encode_gif(file);
  // The frames' corner of the screen.
  auto corners = [&] {
    std::vector<std::string> out;
    for (const Shown& s : shown) {
      Bytes corner;
      for (int y = 97; y < 100; ++y)
        for (int x = 196; x < 200; ++x) corner.push_back(s.pixels[size_t(y) * 200 + size_t(x)]);
      out.push_back(text(corner, 4));
    }
    return out;
  };
  // The d columns of the second frame hide 2, 3, 6, 7, a and b. These must return from the kept
  // rows before the third frame replaces the bottom row.
  const std::vector<std::string> expected = {"1234/5678/9abc", "1dd4/5dd8/9ddc", "1234/5678/eeee"};
  std::vector<Shown> in_memory;
  struct Kind {
    int64_t conv, xms, ems;
    store::StoreKind kind;
  };
  // XMS is offered in the first case too, but conventional memory is taken while it has room. With
  // 30000 bytes it cannot hold the 40,000, and they go to XMS or EMS.
  for (Kind k : {Kind{-1, 65535LL * 1024, 0, store::StoreKind::memory},
                 Kind{30000, 65535LL * 1024, 0, store::StoreKind::xms},
                 Kind{30000, 0, 1024 * 1024, store::StoreKind::ems}}) {
    SCOPED_TRACE(int(k.kind));
    platform::MachineProfile profile;
    profile.conv_cap = k.conv;
    profile.xms_bytes = k.xms;
    profile.ems_bytes = k.ems;
    machine(profile);
    install_sink();
    shown.clear();
    // The reader plays the animation from its first header; no image follows.
    std::unique_ptr<decode::ImageReader> reader = decode::make_gif_reader({});
    decode::ImageHeader header(image::imageInfo);
    decode::MemorySource source(bytes.data(), bytes.size());
    EXPECT_EQ(reader->header(source, header, decode::reader_sink()), decode::ReadStatus::ok);
    EXPECT_TRUE(header.ended);
    EXPECT_EQ(corners(), expected);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, k.kind);
    // The fast tables where conventional memory has room for them.
    EXPECT_EQ(dynamic_cast<decode::GifReader&>(*reader).tables_place(),
              k.conv < 0 ? decode::LzwTablesPlace::conventional : decode::LzwTablesPlace::compact);
    // The first store's frames become the reference, and the later ones are compared with them
    // over the whole screen, not just the corner.
    if (in_memory.empty()) in_memory = shown;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shown[i].pixels, in_memory[i].pixels) << i;
    decode::finish_image(decode::ReadStatus::ok);
    // The reader still exists at this point, so it must have given back its tables by itself, not
    // on destruction.
    EXPECT_EQ(platform::heap_state.live_blocks, 0u);
  }
}

TEST_F(Animation, AScreenTooLargeForTheStoreIsInsufficientMemory) {
  // The largest screen with restoring frames: twice its rows cannot be counted.
  GifFile file = animation({frame(0, 0, 1, 1, "1", 3), frame(0, 0, 1, 1, "2", 1)});
  // 65535 x 65535 is 4,294,836,225 pixels, and twice that is 8,589,672,450, beyond 32 bits.
  file.screenWidth = 65535;
  file.screenHeight = 65535;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::insufficient_memory);
  EXPECT_TRUE(shown.empty());
  // A screen that no kind of store takes.
  platform::MachineProfile small;
  small.conv_cap = 100000;
  small.xms_bytes = 0;
  small.ems_bytes = 0;
  machine(small);
  install_sink();
  // Closes the last way out: with no XMS or EMS the 4,000,000 bytes could still go to a swap file,
  // but this directory does not exist.
  setenv("TEMP", "nowhere", 1);
  GifFile wide = animation({frame(0, 0, 1, 1, "1", 1), frame(0, 0, 1, 1, "2", 1)});
  wide.screenWidth = 2000;
  wide.screenHeight = 2000;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(wide)), decode::ReadStatus::insufficient_memory);
  unsetenv("TEMP");
  EXPECT_TRUE(shown.empty());
  // Nothing was finished or released by the test, so the failed read itself must have returned its
  // memory.
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(Animation, StillFilesAndOptionIKeepTheirImagesOneByOne) {
  // One frame with the extension, and frames without it: image by image.
  GifFile one = animation({frame(1, 1, 2, 1, "22", 2)});
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(one)), decode::ReadStatus::ok);
  GifFile none = animation({frame(1, 1, 2, 1, "22", 2), frame(0, 0, 1, 1, "3", 1)});
  none.images[0].extensionsBefore = {};
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(none)), decode::ReadStatus::ok);
  EXPECT_EQ(keeping.animations, 0);
  // `shown` was not cleared between the two files: the first string is from `one`, the others from
  // `none`. The images keep their own size instead of being composed on the 4 x 3 screen.
  EXPECT_EQ(frames(), (std::vector<std::string>{"22", "22", "3"}));
  // With file information asked for, each image waits for the keys of its
  // extension screens and comes on its own.
  shown.clear();
  settings::settings.showFileInfo = true;
  // One key for each of the three extensions in `two`: the loop and control blocks before the
  // first image and the control block before the second.
  script("Space Space Space");
  GifFile two = animation({frame(1, 1, 2, 1, "22", 2), frame(0, 0, 1, 1, "3", 1)});
  EXPECT_EQ(
      run([&] { EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(two)), decode::ReadStatus::ok); }),
      -1);
  EXPECT_EQ(keeping.animations, 0);
  EXPECT_EQ(frames(), (std::vector<std::string>{"22", "3"}));
}

}  // namespace
