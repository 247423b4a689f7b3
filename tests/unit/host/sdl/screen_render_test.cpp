// Rendering the screen for the window: scaling, text, graphics, plain text.
#include "host/sdl/screen_render.h"

#include <gtest/gtest.h>

#include <array>

#include "support/screen_view.h"

namespace {

using namespace host::sdl;

using testsupport::graphics_view;

TEST(ScreenRender, MouseCellsFollowThePicture) {
  platform::ScreenView text;
  text.columns = 80;
  text.rows = 25;
  host::Placement r{100, 0, 800, 600};
  int c = -1, row = -1;
  cell_at(r, text, 100, 0, &c, &row);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(row, 0);
  cell_at(r, text, 100 + 10 * 31 + 5, 24 * 14 + 3, &c, &row);
  EXPECT_EQ(c, 31);
  EXPECT_EQ(row, 14);
  cell_at(r, text, 5, 5000, &c, &row);  // outside: clamped
  EXPECT_EQ(c, 0);
  EXPECT_EQ(row, 24);
}

TEST(ScreenRender, GraphicsGoThroughTheDacAtEightBits) {
  std::array<uint8_t, 768> dac{};
  dac[3] = 63;  // entry 1: (63, 32, 1)
  dac[4] = 32;
  dac[5] = 1;
  const uint8_t pixels[4] = {0, 1, 1, 0};
  std::vector<Argb> out;
  render_graphics(graphics_view(2, 2, pixels, dac.data()), out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[1], 0xFFFF8204u);  // 63 -> 255, 32 -> 130, 1 -> 4
}

TEST(ScreenRender, TextCellsUseTheFontAndTheAttributes) {
  std::array<uint8_t, 80 * 50 * 2> cells{};
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
  cells[0] = 'A';
  cells[1] = 0x1E;  // yellow on blue
  cells[2] = 'A';
  cells[3] = 0x9E;  // blinking
  Cp437Font font;
  font.height = 16;
  for (auto& g : font.glyphs) g.assign(16, 0);
  font.glyphs['A'].assign(16, 0x80);  // a line in the leftmost column
  platform::ScreenView v;
  v.cells = cells.data();
  std::vector<Argb> out;
  render_text(v, font, BlinkPhase{}, out);
  ASSERT_EQ(out.size(), 640u * 400u);
  EXPECT_EQ(out[0], text_color(14));
  EXPECT_EQ(out[1], text_color(1));
  EXPECT_EQ(out[8], text_color(14));
  // The blinking cell hides its character half the time.
  render_text(v, font, BlinkPhase{false, true}, out);
  EXPECT_EQ(out[8], text_color(1));
  EXPECT_EQ(out[0], text_color(14));
  // The cursor underlines its cell; the mouse inverts its cell.
  v.cursor_visible = true;
  v.cursor_column = 2;
  v.mouse_visible = true;
  v.mouse_column = 3;
  render_text(v, font, BlinkPhase{}, out);
  EXPECT_EQ(out[15 * 640 + 16 + 3], text_color(7));
  EXPECT_EQ(out[13 * 640 + 16 + 3], text_color(0));
  EXPECT_EQ(out[24 + 3], text_color(7));  // 07h ^ 77h = 70h: a blank on grey
  EXPECT_TRUE(text_blinks(v));
}

TEST(ScreenRender, FiftyRowModeUsesEightLineCells) {
  std::array<uint8_t, 80 * 50 * 2> cells{};
  platform::ScreenView v;
  v.cells = cells.data();
  v.rows = 50;
  v.cell_height = 8;
  Cp437Font font;
  font.height = 8;
  for (auto& g : font.glyphs) g.assign(8, 0);
  std::vector<Argb> out;
  render_text(v, font, BlinkPhase{}, out);
  EXPECT_EQ(out.size(), 640u * 400u);
}

TEST(ScreenRender, PlainTextDropsTrailingBlanks) {
  std::array<uint8_t, 80 * 50 * 2> cells{};
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
  const char* line0 = "SKIMMO";
  for (int i = 0; line0[i]; ++i) cells[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(line0[i]);
  cells[(2 * 80 + 3) * 2] = 0xC4;  // a box line: U+2500
  platform::ScreenView v;
  v.cells = cells.data();
  EXPECT_EQ(plain_text(v), "SKIMMO\n\n   \xE2\x94\x80\n");
}

TEST(ScreenRender, SharpBilinearTakesTheWholeMultipleThatCoversThePlace) {
  struct Case {
    int w, h;  // the picture (0 x 0: the 25-row text screen, 640 x 400)
    int window_w, window_h;
    int max_side;  // the renderer's largest texture, 0 for none
    host::Placement place;
    int multiple_x, multiple_y;
  };
  const Case cases[] = {
      {0, 0, 960, 720, 0, {0, 0, 960, 720}, 2, 2},                // 1.5 x 1.8: 2, shrunk linearly
      {0, 0, 1920, 1080, 0, {240, 0, 1440, 1080}, 3, 3},          // 2.25 x 2.7
      {0, 0, 1280, 960, 0, {0, 0, 1280, 960}, 2, 3},              // 2 x 2.4: exact across
      {640, 480, 1280, 960, 0, {0, 0, 1280, 960}, 2, 2},          // exact: no linear step
      {320, 200, 3840, 2160, 0, {480, 0, 2880, 2160}, 9, 11},     // 4:3 on a 4K screen
      {320, 200, 3840, 2160, 2048, {480, 0, 2880, 2160}, 6, 10},  // capped by the texture size
      {1280, 1024, 640, 480, 0, {20, 0, 600, 480}, 1, 1},         // shrunk: linear only
      {3840, 2160, 1920, 1080, 0, {0, 0, 1920, 1080}, 1, 1},
      {1920, 1080, 1920, 1080, 0, {0, 0, 1920, 1080}, 1, 1},
      {800, 600, 1000, 700, 0, {33, 0, 933, 700}, 2, 2},
  };
  std::array<uint8_t, 1> dummy{};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                 std::to_string(c.window_w) + "x" + std::to_string(c.window_h));
    platform::ScreenView v;
    if (c.w > 0) v = graphics_view(c.w, c.h, dummy.data(), dummy.data());
    ScalePlan plan = plan_scaling(c.window_w, c.window_h, v, c.max_side);
    EXPECT_EQ(plan.place.x, c.place.x);
    EXPECT_EQ(plan.place.y, c.place.y);
    EXPECT_EQ(plan.place.w, c.place.w);
    EXPECT_EQ(plan.place.h, c.place.h);
    EXPECT_EQ(plan.multiple_x, c.multiple_x);
    EXPECT_EQ(plan.multiple_y, c.multiple_y);
  }
}

TEST(ScreenRender, DefaultWindowIsAWholeMultipleOf640x480InThreeQuartersOfTheDesktop) {
  struct Case {
    int desktop_w, desktop_h, w, h;
  };
  const Case cases[] = {
      {1920, 1080, 640, 480},    // 1440 x 810: once
      {2560, 1440, 1280, 960},   // 1920 x 1080: twice
      {3840, 2160, 1920, 1440},  // 2880 x 1620: three times
      {1280, 1024, 640, 480},
      {800, 600, 640, 480},  // smaller than three quarters allow: still 640 x 480
      {5120, 2880, 2560, 1920},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    default_window_size(c.desktop_w, c.desktop_h, &w, &h);
    EXPECT_EQ(w, c.w) << c.desktop_w << "x" << c.desktop_h;
    EXPECT_EQ(h, c.h) << c.desktop_w << "x" << c.desktop_h;
  }
}

TEST(ScreenRender, TheBorderShowsTheOverscanColour) {
  std::array<uint8_t, 768> dac{};
  dac[0] = 0, dac[1] = 0, dac[2] = 42;  // entry 0: blue
  dac[7 * 3] = 63;                      // entry 7: red
  const uint8_t pixels[1] = {0};
  platform::ScreenView v = graphics_view(1, 1, pixels, dac.data());
  EXPECT_EQ(border_color(v), 0xFF0000AAu);
  v.overscan = 7;
  EXPECT_EQ(border_color(v), 0xFFFF0000u);
  platform::ScreenView text;  // text modes: a text colour
  EXPECT_EQ(border_color(text), 0xFF000000u);
  text.overscan = 1;
  EXPECT_EQ(border_color(text), 0xFF0000AAu);
}

}  // namespace
