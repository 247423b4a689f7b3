// What every host does with the picture: its place in the monitor's shape
// and the DAC's colours at 8 bits.
#include "host/common/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/screen_view.h"

namespace {

using host::place_picture;
using host::Placement;

using testsupport::graphics_view;

// Fits pictures of several sizes into windows and checks the resulting rectangle, then checks how
// DAC components of 0 to 63 widen to whole bytes. A picture gets the largest centred place of its
// shape, which is 4:3 unless its pixels count as square. Each case builds a view, hands it to the
// function under test and compares the numbers.
TEST(Picture, PicturesKeepTheShapeOfAPcMonitor) {
  struct Case {
    int w, h, window_w, window_h;
    Placement expected;
  };
  const Case cases[] = {
      {320, 200, 960, 720, {0, 0, 960, 720}},     // fills a 4:3 screen
      {640, 400, 1280, 720, {160, 0, 960, 720}},  // pillar-boxed
      {640, 480, 960, 960, {0, 120, 960, 720}},   // letter-boxed
      {1280, 1024, 960, 720, {30, 0, 900, 720}},  // square pixels: 5:4
      {800, 600, 800, 600, {0, 0, 800, 600}},
      {320, 200, 100, 60, {10, 0, 80, 60}},    // half-block cells: 4:3
      {1280, 1024, 100, 60, {12, 0, 75, 60}},  // 5:4
  };
  // One byte serves as both pixels and DAC, so placing has to work from the sizes alone and read
  // neither.
  std::array<uint8_t, 1> dummy{};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Placement r =
        place_picture(c.window_w, c.window_h, graphics_view(c.w, c.h, dummy.data(), dummy.data()));
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
  // A default view is a text screen: 600 * 4 / 3 = 800 wide, leaving (1000 - 800) / 2 = 100 at the
  // left.
  platform::ScreenView text;
  Placement r = place_picture(1000, 600, text);  // text fills 4:3 too
  EXPECT_EQ(r.w, 800);
  EXPECT_EQ(r.h, 600);
  EXPECT_EQ(r.x, 100);
}

TEST(Picture, SquarePixelsOfADriverKeepTheirOwnShape) {
  std::array<uint8_t, 1> dummy{};
  platform::ScreenView view = graphics_view(320, 200, dummy.data(), dummy.data());
  // Now 320 x 200 counts as 8:5: 960 * 5 / 8 = 600 lines, so (720 - 600) / 2 = 60 stay free above.
  view.square_pixels = true;
  EXPECT_FALSE(host::fills_4_by_3(view));
  EXPECT_EQ(place_picture(960, 720, view), (Placement{0, 60, 960, 600}));
  // Nothing to show, or no room: no place.
  EXPECT_EQ(place_picture(0, 720, view), Placement{});
  EXPECT_EQ(place_picture(960, 720, graphics_view(0, 0, nullptr, nullptr)), Placement{});
}

TEST(Picture, DacComponentsSpanTheWholeByte) {
  struct Case {
    uint8_t dac, expected;
  };
  // The values equal v * 4 + v / 16, as in 128 + 2 = 130 for 32; four times 63 alone would stop at
  // 252.
  const Case cases[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
  for (const Case& c : cases) EXPECT_EQ(host::dac_to_8bit(c.dac), c.expected) << int{c.dac};
}

}  // namespace
