// Rendering the screen for the window: shape, text, graphics, plain text.
#include "host/sdl/screen_render.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace host::sdl;

// Builds screen views by hand and checks what the window code makes of them: where the picture
// sits, which cell the mouse is over, the pixels drawn and the text copied out. This helper makes
// a graphics view that only borrows its pixel and palette pointers, so the caller's arrays have to
// outlive it. Text tests fill a cell array and a font of their own, which makes the colour of
// single pixels predictable.
platform::ScreenView graphics_view(int w, int h, const uint8_t* pixels, const uint8_t* dac) {
  platform::ScreenView v;
  v.graphics = true;
  v.width = w;
  v.height = h;
  v.pixels = pixels;
  v.dac = dac;
  return v;
}

TEST(ScreenRender, PicturesKeepTheShapeOfAPcMonitor) {
  struct Case {
    int w, h, window_w, window_h;
    Rect expected;
  };
  // The 4:3 picture is fitted to the tighter side and centred. In 1280 x 720 the height allows a
  // width of 960, leaving (1280 - 960) / 2 = 160 at each side.
  const Case cases[] = {
      {320, 200, 960, 720, {0, 0, 960, 720}},     // fills a 4:3 screen
      {640, 400, 1280, 720, {160, 0, 960, 720}},  // pillar-boxed
      {640, 480, 960, 960, {0, 120, 960, 720}},   // letter-boxed
      {1280, 1024, 960, 720, {30, 0, 900, 720}},  // square pixels: 5:4
      {800, 600, 800, 600, {0, 0, 800, 600}},
  };
  // One byte serves as both pixels and palette, which works only as long as fit_picture looks at
  // the sizes and not at the data.
  std::array<uint8_t, 1> dummy{};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Rect r =
        fit_picture(c.window_w, c.window_h, graphics_view(c.w, c.h, dummy.data(), dummy.data()));
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
  platform::ScreenView text;
  Rect r = fit_picture(1000, 600, text);  // text fills 4:3 too
  EXPECT_EQ(r.w, 800);
  EXPECT_EQ(r.h, 600);
  EXPECT_EQ(r.x, 100);
}

TEST(ScreenRender, MouseCellsFollowThePicture) {
  platform::ScreenView text;
  text.columns = 80;
  text.rows = 25;
  Rect r{100, 0, 800, 600};
  int c = -1, row = -1;
  cell_at(r, text, 100, 0, &c, &row);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(row, 0);
  // A cell is 800 / 80 = 10 by 600 / 25 = 24 pixels here, so 315 pixels into the picture is column
  // 31 and 339 down is row 14.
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
  // The values match v * 4 + v / 16, which takes 63 to the full 255 where a plain shift would stop
  // at 252.
  EXPECT_EQ(out[1], 0xFFFF8204u);  // 63 -> 255, 32 -> 130, 1 -> 4
}

TEST(ScreenRender, TextCellsUseTheFontAndTheAttributes) {
  std::array<uint8_t, 80 * 50 * 2> cells{};
  // Character and attribute bytes alternate, so a cell takes two bytes.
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
  // The second cell begins 8 pixels along. Its 0x9E is 0x1E with the top bit set, so it has the
  // first cell's colours and differs only in blinking.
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
  // 50 rows of 8 lines give the same 400 lines as 25 rows of 16.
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
  // Blanks before the box line stay, the empty row between becomes a bare line break, and the
  // empty rows below vanish.
  EXPECT_EQ(plain_text(v), "SKIMMO\n\n   \xE2\x94\x80\n");
}

}  // namespace
