// Graphics in the terminal: the picture decoded back from each renderer's
// output must be the picture given.
#include "host/tty/tty_graphics.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace host::tty;

// Renders known pictures as terminal escape sequences, decodes the output again and compares it
// with the picture. Small decoders read it back: one plays half blocks onto a grid of cells, one
// unpacks kitty's base64 and zlib data to RGB, and one turns sixel data into palette indices. A
// Picture owns the pixels and the DAC that a renderer sees through its view, and TermGraphics
// describes the terminal. The probe tests stand apart: they feed answer strings to the parser and
// check the cell size and the choice of colours and graphics made from such answers.
struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> dac{};
  // The view only borrows the two arrays, so the Picture must outlive it and its pixel vector must
  // not be resized meanwhile. Tests change pixels between frames and take a new view for each one.
  platform::ScreenView view() const {
    platform::ScreenView v;
    v.graphics = true;
    v.width = width;
    v.height = height;
    v.pixels = pixels.data();
    v.dac = dac.data();
    return v;
  }
};

// Four quadrants in four colours: red, green, blue, white.
Picture quadrants(int width, int height) {
  // The DAC starts as zeros and the colours go into entries 1 to 4, so entry 0 stays black for the
  // border.
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height)), {}};
  const uint8_t colors[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
  // Entry i + 1 begins at byte (i + 1) * 3: red fills bytes 3 to 5, white bytes 12 to 14.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) p.dac[static_cast<size_t>((i + 1) * 3 + k)] = colors[i][k];
  // The index is 1, plus 1 in the right half, plus 2 in the lower half: the bottom right quadrant
  // is 1 + 1 + 2 = 4, white.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels[static_cast<size_t>(y * width + x)] =
          static_cast<uint8_t>(1 + (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0));
  return p;
}

std::array<int, 3> rgb(int r, int g, int b) {
  return {r, g, b};
}

// Components of -1 mean that no colour was set before the cell was drawn; no real colour compares
// equal to that.
struct Cell {
  std::array<int, 3> fg{-1, -1, -1}, bg{-1, -1, -1};
};

// Plays half-block output onto a grid of cells.
std::map<std::pair<int, int>, Cell> play(const std::string& out) {
  std::map<std::pair<int, int>, Cell> cells;
  int row = 0, col = 0;
  // The colours in force last from cell to cell, as in a terminal, so a renderer may leave out a
  // sequence that would repeat them.
  std::array<int, 3> fg{-1, -1, -1}, bg{-1, -1, -1};
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      // Sequences are expected to end in H, m or J. With another final letter the search would run
      // on into the output behind it, so a renderer that starts using one needs it added here.
      size_t end = out.find_first_of("HmJ", i + 2);
      std::string args = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        row = col = 0;
        // Terminal positions count from 1 and the grid from 0: "10;5" becomes row 9, column 4. A
        // bare H means the top left corner.
        if (!args.empty()) std::sscanf(args.c_str(), "%d;%d", &row, &col), --row, --col;
      } else if (out[end] == 'm') {
        int kind = 0, r = 0, g = 0, b = 0;
        // Only a full 24-bit colour such as "38;2;255;0;0" fills all four fields; a reset or a
        // palette colour leaves the current pair as it is.
        if (std::sscanf(args.c_str(), "%d;2;%d;%d;%d", &kind, &r, &g, &b) == 4)
          (kind == 38 ? fg : bg) = {r, g, b};
      }
      i = end + 1;
    } else if (out.compare(i, 3, "\xE2\x96\x80") == 0) {
      // The character is an upper half block, so the foreground is the cell's upper unit and the
      // background its lower one. It takes three bytes of UTF-8 but one column.
      cells[{row, col++}] = {fg, bg};
      i += 3;
    } else {
      // Other characters move the column on without being stored, so the size of the map counts
      // only cells drawn as half blocks.
      ++col;
      ++i;
    }
  }
  return cells;
}

TEST(TtyGraphics, HalfBlocksShowThePictureFittedAndCentred) {
  Picture p = quadrants(640, 480);
  TermGraphics term;
  term.columns = 100;
  term.rows = 30;
  std::string out;
  render_half_blocks(p.view(), term, out);
  auto cells = play(out);
  // 640 x 480 in 100 x 60 half cells: 80 x 60, from column 10.
  EXPECT_EQ(cells.size(), 100u * 30u);
  // Column 10 is the picture's first and 10 + 80 - 1 = 89 its last; the upper quadrants show in
  // the foreground of row 0.
  EXPECT_EQ(cells[std::make_pair(0, 10)].fg, rgb(255, 0, 0));
  EXPECT_EQ(cells[std::make_pair(0, 89)].fg, rgb(0, 255, 0));
  // The picture's last line is the lower unit of row 29, hence the background.
  EXPECT_EQ(cells[std::make_pair(29, 10)].bg, rgb(0, 0, 255));
  EXPECT_EQ(cells[std::make_pair(29, 89)].bg, rgb(255, 255, 255));
  EXPECT_EQ(cells[std::make_pair(0, 9)].fg, rgb(0, 0, 0));   // left border
  EXPECT_EQ(cells[std::make_pair(0, 90)].fg, rgb(0, 0, 0));  // right border
  // Every cell is painted, so nothing of the text screen shows through.
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
}

TEST(TtyGraphics, HalfBlocksAverageTheCoveredPixels) {
  // A 2 x 2 checkerboard of black and white shrunk to one unit: grey.
  Picture p{2, 2, {1, 2, 2, 1}, {}};
  p.dac[3] = p.dac[4] = p.dac[5] = 0;
  p.dac[6] = p.dac[7] = p.dac[8] = 63;
  TermGraphics term;
  term.columns = 1;
  term.rows = 1;
  std::string out;
  render_half_blocks(p.view(), term, out);
  auto cells = play(out);
  // White is 255 after widening, and (0 + 255 + 255 + 0) / 4 = 127.5 is cut to 127.
  EXPECT_EQ(cells[std::make_pair(0, 0)].fg, rgb(127, 127, 127));
}

std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // Padding signs and whatever else is outside the alphabet are skipped without adding bits.
    if (v < 0) continue;
    // Six bits come in for each character and a byte goes out as soon as eight are there. "TW" is
    // 19 and 22: 19 * 64 + 22 = 1238 holds 12 bits, and 1238 >> 4 = 77 is 'M', with 4 bits left
    // over. Older bits stay above the byte, where the cast cuts them off.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

// The kitty picture in `out`: its keys (the first chunk's), and its pixels
// unpacked.
struct KittyPicture {
  std::string keys;
  std::vector<uint8_t> rgb;
};
KittyPicture unkitty(const std::string& out) {
  KittyPicture k;
  // Looks for the command that sends and shows a picture, which passes over a delete command in
  // front of it.
  size_t first = out.find("\x1b_Ga=T");
  // The empty result has no pixels, so the caller's size check fails instead of reading data that
  // is not there.
  if (first == std::string::npos) return k;
  k.keys = out.substr(first + 3, out.find(';', first) - first - 3);
  std::string payload;
  // Each chunk is a command of its own, with keys up to the semicolon and payload up to the ESC
  // backslash. The payloads are joined before decoding, because together they are one base64 text.
  for (size_t at = first; (at = out.find("\x1b_G", at)) != std::string::npos;) {
    size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
    // The kitty protocol allows at most 4096 bytes of payload in a chunk.
    EXPECT_LE(end - semi - 1, 4096u);
    payload += out.substr(semi + 1, end - semi - 1);
    at = end;
  }
  std::vector<uint8_t> packed = unbase64(payload);
  int w = 0, h = 0;
  // The size comes from the sender's own keys, so data packed for another size fails in the checks
  // below.
  std::sscanf(k.keys.c_str() + k.keys.find("s="), "s=%d,v=%d", &w, &h);
  k.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  // Goes in as the room in the buffer and comes back as the number of bytes unpacked. Comparing it
  // afterwards catches data that is too short, which zlib itself reports as a success.
  uLongf size = static_cast<uLongf>(k.rgb.size());
  EXPECT_EQ(uncompress(k.rgb.data(), &size, packed.data(), static_cast<uLong>(packed.size())),
            Z_OK);
  EXPECT_EQ(size, k.rgb.size());
  return k;
}

TEST(TtyGraphics, KittySendsThePictureAtTheSizeItIsShown) {
  // Eight bands of 40 pixels in a kitty window of 71 x 22 cells of 9 x 18:
  // 639 x 396 pixels, the 4:3 picture 528 x 396 from pixel 55 (cell 6,
  // 1 pixel in).
  Picture p{320, 200, std::vector<uint8_t>(320 * 200), {}};
  // Band i has the red component i * 9, up to 7 * 9 = 63, the largest a DAC entry holds.
  for (int i = 0; i < 8; ++i) p.dac[static_cast<size_t>((i + 1) * 3)] = static_cast<uint8_t>(i * 9);
  // The column i % 320 divided by 40 gives the band, 0 to 7, and entry 0 is left out.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(1 + i % 320 / 40);
  TermGraphics term;
  term.columns = 71;
  term.rows = 22;
  term.cell_w_px = 9;
  term.cell_h_px = 18;
  term.kitty = true;
  std::string out;
  render_graphics(p.view(), term, out);
  // A backward search from position 0 finds the text only at the very start of the output.
  EXPECT_EQ(out.rfind("\x1b_Ga=d", 0), 0u);  // earlier pictures go first
  EXPECT_NE(out.find("\x1b[1;7H\x1b_Ga=T"), std::string::npos) << "placed at its cell";
  KittyPicture k = unkitty(out);
  // The left margin is (639 - 528) / 2 = 55 = 6 * 9 + 1, so the cursor goes to column 7, counted
  // from 1, and X adds the last pixel. The final m=1 says that more chunks follow.
  EXPECT_EQ(k.keys, "a=T,q=2,C=1,f=24,s=528,v=396,X=1,Y=0,o=z,m=1");
  // Has to stop the test on a wrong size, since the loops below index by these dimensions. A band
  // of 40 pixels becomes 40 * 528 / 320 = 66.
  ASSERT_EQ(k.rgb.size(), 528u * 396u * 3u);
  // Every row the same bands, each 66 pixels wide: the rows' stride is the
  // picture's width.
  for (size_t y = 0; y < 396; y += 11)
    for (size_t x = 0; x < 528; ++x)
      ASSERT_EQ(k.rgb[(y * 528 + x) * 3], host::dac_to_8bit(static_cast<uint8_t>(x / 66 * 9)))
          << x << "," << y;
}

TEST(TtyGraphics, PicturesFitTheTerminalsPixelsInTheirShape) {
  // The table holds references to these pictures, so they have to be declared before it and live
  // as long.
  Picture vga = quadrants(320, 200), svga = quadrants(1280, 1024), wide = quadrants(1280, 720);
  struct Case {
    const char* what;
    const Picture& picture;
    int columns, rows, cell_w, cell_h, graphic_w, graphic_h;
    bool sixel;
    PixelPlacement expected;
  };
  // In the first case 502 lines at 4:3 are 669 wide, and (960 - 669) / 2 = 145 = 24 * 6 + 1 gives
  // column 24 with 1 pixel of padding. Without sixel the last row is usable: 520 lines are 693
  // wide, and 133 = 22 * 6 + 1. In the last case the sixel picture has to leave the only row free,
  // so nothing remains.
  const Case cases[] = {
      // 960 x 520; a sixel picture ends above the last row (507 - 5).
      {"xterm 160 x 40, sixel", vga, 160, 40, 6, 13, 0, 0, true, {24, 0, 1, 0, 669, 502}},
      {"xterm 160 x 40, kitty", vga, 160, 40, 6, 13, 0, 0, false, {22, 0, 1, 0, 693, 520}},
      {"xterm 100 x 45: the width limits", vga, 100, 45, 6, 13, 0, 0, true, {0, 4, 0, 6, 600, 450}},
      {"square pixels", svga, 200, 60, 6, 13, 0, 0, true, {20, 0, 4, 0, 952, 762}},
      {"a VT340's largest sixel picture",
       svga,
       200,
       60,
       6,
       13,
       800,
       480,
       true,
       {51, 11, 5, 6, 578, 463}},
      {"a wide picture", wide, 80, 24, 8, 16, 0, 0, false, {0, 0, 0, 12, 640, 360}},
      {"8 x 16 cells of 80 x 24", vga, 80, 24, 8, 16, 0, 0, true, {9, 0, 6, 0, 484, 363}},
      {"no room", vga, 80, 1, 8, 16, 0, 0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TermGraphics term;
    term.columns = c.columns;
    term.rows = c.rows;
    term.cell_w_px = c.cell_w;
    term.cell_h_px = c.cell_h;
    term.graphic_w_px = c.graphic_w;
    term.graphic_h_px = c.graphic_h;
    const PixelPlacement got = place_in_pixels(c.picture.view(), term, c.sixel);
    EXPECT_EQ(got, c.expected) << got.column << " " << got.row << " " << got.pad_x << " "
                               << got.pad_y << " " << got.w << " " << got.h;
    // An empty place has no position to check.
    if (got.w == 0) continue;
    // Whole, centred, and a sixel's bands clear of the last row.
    const int x = got.column * c.cell_w + got.pad_x, y = got.row * c.cell_h + got.pad_y;
    EXPECT_LE(x + got.w, c.columns * c.cell_w);
    // An odd remainder cannot be split evenly: 960 - 669 - 2 * 145 leaves 1 pixel over at the
    // right.
    EXPECT_LE(std::abs(c.columns * c.cell_w - got.w - 2 * x), 1);
    // Sixel bands are 6 lines high and start at the top of the cell, so the end is rounded up: (0
    // + 502 + 5) / 6 * 6 = 504, still within the 39 * 13 = 507 lines above the last row.
    const int bottom = got.row * c.cell_h + (got.pad_y + got.h + 5) / 6 * 6;
    EXPECT_LE(c.sixel ? bottom : y + got.h, (c.rows - (c.sixel ? 1 : 0)) * c.cell_h);
    // A graphic size of zero means that no limit is known. The padding is sent as part of the
    // picture, so it counts towards the limit: 6 + 463 + 5 = 474 of 480 lines.
    if (c.graphic_w > 0) {
      EXPECT_LE(got.pad_x + got.w, c.graphic_w);
      EXPECT_LE(got.pad_y + got.h + 5, c.graphic_h);
    }
  }
}

// Decodes sixel data into palette indices.
std::vector<int> unsixel(const std::string& out, int* width, int* height) {
  // The data opens with ESC P, some parameters and q; the quote starts the raster attributes,
  // whose last two numbers are the width and height.
  size_t start = out.find("\x1bP");
  size_t q = out.find('q', start);
  size_t raster = out.find('"', q);
  int pan = 0, pad = 0;
  std::sscanf(out.c_str() + raster + 1, "%d;%d;%d;%d", &pan, &pad, width, height);
  // Pixels that no sixel paints stay -1, which lets a test tell an update of a few bands from a
  // whole picture.
  std::vector<int> px(static_cast<size_t>(*width * *height), -1);
  size_t i = raster + 1;
  while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';')) ++i;
  int color = 0, x = 0, band = 0;
  // The next escape begins the string's end, so only the first sixel picture in the output is
  // decoded.
  while (i < out.size() && out[i] != '\x1b') {
    char c = out[i];
    if (c == '#') {
      char* end = nullptr;
      int n = static_cast<int>(std::strtol(out.c_str() + i + 1, &end, 10));
      i = static_cast<size_t>(end - out.c_str());
      // A number followed by a semicolon defines a colour and one without selects it. The
      // definition is passed over up to the next colour, sixel or escape, and the selected colour
      // does not change.
      if (out[i] == ';') {  // a colour definition
        while (out[i] != '#' && out[i] != '\x1b' && !(out[i] >= '?' && out[i] <= '~')) ++i;
        continue;
      }
      color = n;
      continue;
    }
    // A sixel stands for one column unless a repeat count comes before it: "!12~" paints twelve.
    int run = 1;
    if (c == '!') {
      char* end = nullptr;
      run = static_cast<int>(std::strtol(out.c_str() + i + 1, &end, 10));
      i = static_cast<size_t>(end - out.c_str());
      c = out[i];
    }
    // A dollar sign goes back to the left edge of the same band, so that another colour can be
    // laid into it; a minus sign goes on to the next band, 6 lines down.
    if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else if (c >= '?' && c <= '~') {
      // The character less '?' is six bits, the lowest for the top line: '@' is 1 and paints the
      // top line only, '~' is 63 and paints all six.
      int bits = c - '?';
      // Set bits outside the raster size are dropped, because the last band may reach below it:
      // 485 lines take 81 bands, which cover 486.
      for (int r = 0; r < run; ++r, ++x)
        for (int k = 0; k < 6; ++k)
          if ((bits >> k & 1) && band + k < *height && x < *width)
            px[static_cast<size_t>((band + k) * *width + x)] = color;
    }
    ++i;
  }
  return px;
}

// A 640 x 480 picture that uses every palette index, and a DAC of distinct
// components.
Picture every_index_picture() {
  Picture p{640, 480, std::vector<uint8_t>(640 * 480), {}};
  // Steps of 7 modulo 256 meet each index once in 256 pixels, as 7 and 256 share no factor; i /
  // 640 shifts every row by one, so a mistaken row offset shows.
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = static_cast<uint8_t>((i * 7 + i / 640) % 256);
  // Components stay within 0 to 63, so colours come round again: entry 64 starts at byte 192 and
  // equals entry 0. Indices therefore have to be carried as they are, not merged by colour.
  for (size_t i = 0; i < 768; ++i) p.dac[i] = static_cast<uint8_t>(i % 64);
  return p;
}

// A sixel terminal of 80 x 32 cells of 8 x 16: the picture keeps its size,
// 5 lines below the top (the last row stays free).
TermGraphics sixel_terminal() {
  TermGraphics term;
  term.columns = 80;
  term.rows = 32;
  term.sixel = true;
  return term;
}
// 31 usable rows of 16 lines are 496, less 5 spare ones 491; (491 - 480) / 2 is 5 in whole
// numbers.
constexpr int kSixelPad = 5;

// The picture without the padding above it, which is the border's colour 0.
std::vector<int> unpadded(const std::vector<int>& px, int width, int pad) {
  // Has to be painted in colour 0, not left out, which would decode as -1.
  for (size_t i = 0; i < static_cast<size_t>(width * pad); ++i) EXPECT_EQ(px[i], 0) << i;
  return std::vector<int>(px.begin() + width * pad, px.end());
}

// Compares palette indices, not colours, so a renderer that scales or reorders anything fails at
// the first such pixel. The palette goes out in whole percent, cut off: 12 * 100 / 255 is 4.
TEST(TtyGraphics, SixelCarriesThePaletteIndicesPixelForPixel) {
  Picture p = every_index_picture();
  TermGraphics term = sixel_terminal();
  std::string out;
  render_graphics(p.view(), term, out);
  int w = 0, h = 0;
  std::vector<int> px = unpadded(unsixel(out, &w, &h), 640, kSixelPad);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480 + kSixelPad);
  EXPECT_NE(out.find("\x1b[1;1H\x1bP"), std::string::npos) << "from the top-left cell";
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], p.pixels[i]) << i;
  // The palette: entry 1 is (3, 4, 5) of 63, 8-bit (12, 16, 20), in percent.
  EXPECT_NE(out.find("#1;2;4;6;7"), std::string::npos);
}

TEST(TtyGraphics, SixelFramesAfterTheFirstSendOnlyTheChangedBands) {
  Picture p = every_index_picture();
  TermGraphics term = sixel_terminal();
  // Keeps what the terminal already shows from one call to the next, so the same encoder has to be
  // given for every frame.
  SixelEncoder sixel;
  std::string first;
  render_graphics(p.view(), term, first, &sixel);
  int w = 0, h = 0;
  std::vector<int> shown = unpadded(unsixel(first, &w, &h), 640, kSixelPad);
  ASSERT_EQ(shown.size(), p.pixels.size());
  // Rows 100 to 104 change (105 to 109 of the sixel picture): the bands of
  // its rows 102 to 113 go out, nothing else.
  for (int y = 100; y <= 104; ++y)
    for (int x = 0; x < 640; ++x) p.pixels[static_cast<size_t>(y * 640 + x)] ^= 0x55;
  std::string next;
  render_graphics(p.view(), term, next, &sixel);
  // Two bands of 81 changed and the palette is not sent again, so the update has to be less than a
  // tenth of the first frame.
  EXPECT_LT(next.size() * 10, first.size());
  EXPECT_EQ(next.find("#1;2;"), std::string::npos) << "the palette stands";
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);
  std::vector<int> update = unsixel(next, &w, &h);
  // Dropping the padding lines makes an index here mean the same pixel as in the picture; the
  // bands are still counted from the padding's top.
  update.erase(update.begin(), update.begin() + 640 * kSixelPad);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y * 640 + x);
      ASSERT_EQ(update[i] >= 0, y + kSixelPad >= 102 && y + kSixelPad < 114) << x << "," << y;
      // Lays the update over the earlier frame, as the terminal does, so that the result can be
      // compared with the whole new picture.
      if (update[i] >= 0) shown[i] = update[i];
    }
  for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], p.pixels[i]) << i;
  // The same frame again: no pixel goes out.
  std::string same;
  // Even an unchanged frame still holds a sixel header, which the decoder needs, but no painted
  // pixel.
  render_graphics(p.view(), term, same, &sixel);
  for (int v : unsixel(same, &w, &h)) ASSERT_EQ(v, -1);
  // A new palette, or a terminal whose picture went (reset), takes it whole.
  p.dac[3] = 60;
  std::string recoloured;
  render_graphics(p.view(), term, recoloured, &sixel);
  EXPECT_NE(recoloured.find("#1;2;"), std::string::npos);
  // After this the encoder may not count on anything being on the screen, so the next frame is
  // complete although neither pixels nor palette changed.
  sixel.reset();
  std::string again;
  render_graphics(p.view(), term, again, &sixel);
  std::vector<int> whole = unpadded(unsixel(again, &w, &h), 640, kSixelPad);
  for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], p.pixels[i]) << i;
}

TEST(TtyGraphics, MarginsShowTheOverscanColourInTheTerminalsDepth) {
  Picture p = quadrants(320, 200);
  // 42 widens to 42 * 4 + 42 / 16 = 170.
  p.dac[0] = 0, p.dac[1] = 0, p.dac[2] = 42;  // colour 0: blue (0, 0, 170)
  TermGraphics term;
  term.columns = 80;
  term.rows = 25;  // 4:3 in 80 x 50 half cells: margins left and right
  std::string out;
  render_half_blocks(p.view(), term, out);
  auto cells = play(out);
  EXPECT_EQ(cells[std::make_pair(10, 0)].fg, rgb(0, 0, 170));
  EXPECT_EQ(cells[std::make_pair(10, 79)].bg, rgb(0, 0, 170));
  // 256 and 16 colours: no 24-bit sequence, the nearest colours instead.
  term.colors = ColorDepth::xterm256;
  out.clear();
  render_half_blocks(p.view(), term, out);
  EXPECT_EQ(out.find("38;2;"), std::string::npos);
  // In the xterm colour cube 19 is 16 + 3, the blue (0, 0, 175), the step nearest to 170; 196 is
  // 16 + 5 * 36, full red.
  EXPECT_NE(out.find("\x1b[38;5;19m"), std::string::npos) << "the margin's blue";
  EXPECT_NE(out.find("\x1b[38;5;196m"), std::string::npos) << "the red quadrant";
  term.colors = ColorDepth::pc16;
  out.clear();
  render_half_blocks(p.view(), term, out);
  EXPECT_EQ(out.find(";2;"), std::string::npos);
  EXPECT_EQ(out.find(";5;"), std::string::npos);
  EXPECT_NE(out.find("\x1b[34m"), std::string::npos) << "the margin's blue";
  EXPECT_NE(out.find("\x1b[31m"), std::string::npos) << "the red quadrant (nearest: AA0000)";
  // Sixel and kitty pictures sit on cells of the border's colour.
  term.colors = ColorDepth::truecolor;
  term.sixel = true;
  out.clear();
  render_graphics(p.view(), term, out);
  // The background colour has to be set before the cursor goes home, so that the cells painted
  // from there take it.
  EXPECT_NE(out.find("\x1b[48;2;0;0;170m\x1b[H"), std::string::npos);
  term.sixel = false;
  term.kitty = true;
  out.clear();
  render_graphics(p.view(), term, out);
  EXPECT_NE(out.find("\x1b[48;2;0;0;170m\x1b[H"), std::string::npos);
}

TEST(TtyGraphics, SixelWithoutPixelSizeStaysInsideTheScreen) {
  Picture p = quadrants(1280, 1024);
  TermGraphics term;
  term.columns = 80;
  term.rows = 24;
  term.sixel = true;
  std::string out;
  render_sixel(p.view(), term, out);
  int w = 0, h = 0;
  unsixel(out, &w, &h);
  // With no pixel size given, cells count as 8 x 16; the last of the 24 rows stays free, which
  // leaves 23 * 16 = 368 lines.
  EXPECT_LE(w, 80 * 8);
  EXPECT_LE(h, 23 * 16);
}

TEST(TtyGraphics, TextScreenOrEmptyTerminalDrawsNoPicture) {
  platform::ScreenView text;
  TermGraphics term;
  term.columns = 10;
  term.rows = 2;
  std::string out;
  render_half_blocks(text, term, out);
  EXPECT_EQ(out.find("\xE2\x96\x80"), std::string::npos);
  term.columns = 0;
  out.clear();
  Picture p = quadrants(4, 4);
  render_graphics(p.view(), term, out);  // no crash, nothing drawn
  EXPECT_EQ(out.find("\xE2\x96\x80"), std::string::npos);
}

TEST(TermProbe, AnswersAreTakenOutOfTheInput) {
  struct Case {
    const char* what;
    std::string input;
    // Complete answers are cut out of the buffer, while keys and unfinished sequences keep their
    // order.
    std::string left;  // what stays: keys, and answers still coming in
    bool attributes, sixel, kitty, truecolor, palette256;
  };
  const Case cases[] = {
      {"xterm with sixel",
       "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1b[?64;1;2;4;6;9;15;22c",
       "", true, true, false, true, true},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1bP1$r48;2;1;2;3m\x1b\\\x1b[?62;c", "", true, false, true,
       true, false},
      {"tmux: device attributes only", "\x1b[?1;2c", "", true, false, false, false, false},
      {"a refused colour query", "\x1bP0$r\x1b\\\x1b[?62;22c", "", true, false, false, false,
       false},
      {"kitty graphics refused", "\x1b_Gi=31;ENOTSUPPORTED:\x1b\\\x1b[?62c", "", true, false, false,
       false, false},
      {"a BEL ends the palette answer", "\x1b]4;255;rgb:ee/ee/ee\a\x1b[?6c", "", true, false, false,
       false, true},
      {"keys typed meanwhile stay", "ab\x1b[?62;4cq", "abq", true, true, false, false, false},
      {"a cursor key stays", "\x1b[A\x1b[?1;2c", "\x1b[A", true, false, false, false, false},
      {"an answer still coming in", "x\x1b[?62;", "x\x1b[?62;", false, false, false, false, false},
      {"nothing yet", "", "", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, because the parser removes the answers from the string it is given.
    std::string input = c.input;
    ProbeAnswers a;
    take_probe_answers(input, &a);
    EXPECT_EQ(input, c.left);
    EXPECT_EQ(a.attributes, c.attributes);
    EXPECT_EQ(a.sixel, c.sixel);
    EXPECT_EQ(a.kitty, c.kitty);
    EXPECT_EQ(a.truecolor, c.truecolor);
    EXPECT_EQ(a.palette256, c.palette256);
  }
  // An answer cut in two completes with the next bytes.
  std::string input = "\x1b[?62;";
  ProbeAnswers a;
  take_probe_answers(input, &a);
  // The unfinished answer stayed in the buffer, so new bytes have to be added behind it: together
  // they read ESC [ ? 62 ; 4 c, where the 4 stands for sixel.
  input += "4c";
  take_probe_answers(input, &a);
  EXPECT_TRUE(a.attributes);
  EXPECT_TRUE(a.sixel);
  EXPECT_EQ(input, "");
  // The questions end with the device attributes and leave the colours reset.
  const std::string q = probe_questions();
  // Terminals answer in order and nearly all of them know this question, so its answer tells that
  // no earlier one is still to come.
  EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c");
  EXPECT_NE(q.find("\x1b[0m"), std::string::npos);
}

TEST(TermProbe, SizeAnswersAreTakenOutOfTheInput) {
  struct Case {
    const char* what;
    std::string input, left;
    int window_w, window_h, cell_w, cell_h, graphic_w, graphic_h;
  };
  // Window answers give the height before the width: "4;396;639t" is 639 x 396. The sixel limit
  // gives the width first, after a status that is 0 for success; with status 3 the sizes stay
  // zero.
  const Case cases[] = {
      {"kitty: area and cell", "\x1b[4;396;639t\x1b[6;18;9t\x1b[?62;c", "", 639, 396, 9, 18, 0, 0},
      {"xterm: the largest sixel picture", "\x1b[?2;0;720;585S\x1b[?63;4c", "", 0, 0, 0, 0, 720,
       585},
      {"XTSMGRAPHICS refused", "\x1b[?2;3;0S\x1b[?63;4c", "", 0, 0, 0, 0, 0, 0},
      {"other window reports stay out of the sizes", "\x1b[8;22;71t\x1b[?62c", "\x1b[8;22;71t", 0,
       0, 0, 0, 0, 0},
      {"keys around the answers stay", "a\x1b[6;13;6t\x1b[1;5Ab", "a\x1b[1;5Ab", 0, 0, 6, 13, 0, 0},
      {"a size of nothing is no size", "\x1b[4;0;0t\x1b[?62c", "", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input = c.input;
    ProbeAnswers a;
    take_probe_answers(input, &a);
    EXPECT_EQ(input, c.left);
    EXPECT_EQ(a.window_w_px, c.window_w);
    EXPECT_EQ(a.window_h_px, c.window_h);
    EXPECT_EQ(a.cell_w_px, c.cell_w);
    EXPECT_EQ(a.cell_h_px, c.cell_h);
    EXPECT_EQ(a.graphic_w_px, c.graphic_w);
    EXPECT_EQ(a.graphic_h_px, c.graphic_h);
  }
  // The questions ask for the sizes; without kitty's query they hold no
  // APC, which tmux would make the pane's title.
  EXPECT_NE(probe_questions().find("\x1b[14t\x1b[16t"), std::string::npos);
  EXPECT_NE(probe_questions().find("\x1b_G"), std::string::npos);
  EXPECT_EQ(probe_questions(false).find("\x1b_"), std::string::npos);
  EXPECT_EQ(size_questions(), "\x1b[14t\x1b[16t");
}

TEST(TermProbe, TheCellSizeComesFromTheSizeRecordElseTheAnswersElseAGuess) {
  ProbeAnswers none, cell, area, both;
  cell.cell_w_px = 9, cell.cell_h_px = 18;
  area.window_w_px = 639, area.window_h_px = 396;
  both = cell;
  // This area would make cells of 1000 / 71 = 14 pixels, so the case fails unless the cell's own
  // answer comes before the area's.
  both.window_w_px = 1000, both.window_h_px = 1000;
  struct Case {
    const char* what;
    int columns, rows, width_px, height_px;
    const ProbeAnswers& answers;
    CellSize expected;
  };
  // The size record wins over a cell answer, and 964 / 160 and 524 / 40 are cut to 6 and 13. The
  // area gives 639 / 71 = 9 and 396 / 22 = 18. Neither side may become zero: 100 / 200 is raised
  // to 1, and zero columns or rows divide as if there were one.
  const Case cases[] = {
      {"xterm's size record", 160, 40, 964, 524, cell, {6, 13}},
      {"a cell's answer", 71, 22, 0, 0, both, {9, 18}},
      {"the text area's answer", 71, 22, 0, 0, area, {9, 18}},
      {"nothing: 8 x 16", 80, 24, 0, 0, none, {8, 16}},
      {"half a size record is none", 80, 24, 640, 0, none, {8, 16}},
      {"cells bigger than the pixels", 200, 60, 100, 30, none, {1, 1}},
      {"no cells", 0, 0, 0, 0, area, {639, 396}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CellSize got = cell_size(c.columns, c.rows, c.width_px, c.height_px, c.answers);
    EXPECT_EQ(got, c.expected) << got.w << " x " << got.h;
  }
}

// The wrapper starts with ESC P tmux; and ends with ESC backslash. Doubling the inner escapes
// keeps a picture's own ESC backslash from ending it early.
TEST(TermProbe, TmuxPassesOnASequenceWithItsEscapesDoubled) {
  EXPECT_EQ(tmux_passthrough("\x1b[c"), "\x1bPtmux;\x1b\x1b[c\x1b\\");
  EXPECT_EQ(tmux_passthrough("\x1b_Ga=d\x1b\\"), "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\");
  EXPECT_EQ(tmux_passthrough(""), "\x1bPtmux;\x1b\\");
}

// The sequences tmux is asked to pass on, unwrapped and joined, and what
// goes to tmux itself.
void unwrap_passthrough(const std::string& out, std::string* passed, std::string* rest) {
  const std::string start = "\x1bPtmux;";
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, start.size(), start) != 0) {
      *rest += out[i++];
      continue;
    }
    i += start.size();
    for (;;) {
      // A failed assertion here returns from this helper only; the calling test goes on with what
      // was collected so far.
      ASSERT_LT(i + 1, out.size()) << "a passthrough left open";
      // Takes both bytes at once, so that the second escape is not paired with what follows: ESC
      // ESC backslash is an ESC backslash to pass on, not the end of the wrapper.
      if (out[i] == '\x1b' && out[i + 1] == '\x1b') {
        *passed += '\x1b';
        i += 2;
      } else if (out[i] == '\x1b' && out[i + 1] == '\\') {
        i += 2;
        break;
      } else {
        ASSERT_NE(out[i], '\x1b') << "an escape tmux would end on";
        *passed += out[i++];
      }
    }
  }
}

TEST(TtyGraphics, InsideTmuxPicturesPassThroughFromThePanesCorner) {
  Picture p = quadrants(320, 200);
  TermGraphics term;
  term.columns = 120;
  term.rows = 44;
  term.cell_w_px = 6;
  term.cell_h_px = 13;
  term.passthrough = true;
  // The pane begins 10 columns and 2 rows into the terminal, and pictures that pass through are
  // placed on the whole terminal, not on the pane.
  term.pane_left = 10;
  term.pane_top = 2;
  for (bool kitty : {true, false}) {
    SCOPED_TRACE(kitty ? "kitty" : "sixel");
    term.kitty = kitty;
    term.sixel = !kitty;
    std::string out, passed, rest;
    render_graphics(p.view(), term, out);
    unwrap_passthrough(out, &passed, &rest);
    // The margins go to tmux's pane; the picture to the terminal behind,
    // its cursor saved, moved from the pane's corner and given back.
    EXPECT_NE(rest.find("\x1b[H"), std::string::npos);
    // Neither a kitty command nor a sixel string may reach tmux unwrapped.
    EXPECT_EQ(rest.find("\x1b_G"), std::string::npos);
    EXPECT_EQ(rest.find("\x1bP"), std::string::npos);
    const PixelPlacement place = place_in_pixels(p.view(), term, !kitty);
    // ESC 7 saves the cursor and ESC 8 gives it back. Rows add 1 for counting from 1 and 2 for the
    // pane, columns 1 and 10. The literals are split because the compiler would read "\x1b7" as
    // one hexadecimal escape.
    const std::string cursor =
        "\x1b"
        "7\x1b[" +
        std::to_string(place.row + 3) + ";" + std::to_string(place.column + 11) + "H";
    EXPECT_NE(passed.find(cursor + (kitty ? "\x1b_Ga=T" : "\x1bP0;1;0q")), std::string::npos)
        << passed.substr(0, 200);
    EXPECT_EQ(passed.substr(passed.size() - 2),
              "\x1b"
              "8");
    if (kitty) {
      EXPECT_EQ(passed.rfind("\x1b_Ga=d", 0), 0u) << "the last picture goes first";
      EXPECT_EQ(unkitty(passed).rgb.size(), static_cast<size_t>(place.w * place.h * 3));
    } else {
      int w = 0, h = 0;
      std::vector<int> px = unsixel(passed, &w, &h);
      // The sixel picture starts at a cell's corner, so its size includes the padding that moves
      // the visible part to its place.
      EXPECT_EQ(w, place.pad_x + place.w);
      EXPECT_EQ(h, place.pad_y + place.h);
      // One pixel inside the top left corner, clear of the padding: index 1, the red quadrant.
      EXPECT_EQ(px[static_cast<size_t>((place.pad_y + 1) * w + place.pad_x + 1)], 1);  // red
    }
  }
  // Taking the picture away goes through tmux too.
  EXPECT_EQ(kitty_delete(term), tmux_passthrough("\x1b_Ga=d,d=A,q=2\x1b\\"));
  term.passthrough = false;
  EXPECT_EQ(kitty_delete(term), "\x1b_Ga=d,d=A,q=2\x1b\\");
}

TEST(TtyGraphics, HalfBlocksFollowTheCellsAspect) {
  // A 4:3 picture in 100 x 30 cells. Cells of 8 x 16 are two square half
  // blocks each: 80 x 60 units. Cells of 10 x 16 are wider: 4:3 takes
  // 64 x 60 units, centred from column 18.
  Picture p = quadrants(320, 200);
  TermGraphics term;
  term.columns = 100;
  term.rows = 30;
  for (int cell_w : {8, 10}) {
    SCOPED_TRACE(cell_w);
    // A half block is 8 pixels high, so 60 units are 480 pixels and 4:3 asks for 640 across: 80
    // columns of 8 or 64 of 10. The last column is then 18 + 64 - 1 = 81.
    term.cell_w_px = cell_w;
    term.cell_h_px = 16;
    std::string out;
    render_half_blocks(p.view(), term, out);
    auto cells = play(out);
    const int left = cell_w == 8 ? 10 : 18, right = cell_w == 8 ? 89 : 81;
    EXPECT_EQ(cells[std::make_pair(0, left)].fg, rgb(255, 0, 0));
    EXPECT_EQ(cells[std::make_pair(0, left - 1)].fg, rgb(0, 0, 0));
    EXPECT_EQ(cells[std::make_pair(29, right)].bg, rgb(255, 255, 255));
    EXPECT_EQ(cells[std::make_pair(29, right + 1)].bg, rgb(0, 0, 0));
  }
}

TEST(TermProbe, ChoicesFromTheAnswersAndTheEnvironment) {
  // Even the poorest terminal here has answered the attributes question; it just listed nothing
  // more.
  ProbeAnswers none, rich, attributes_sixel;
  none.attributes = true;
  rich.attributes = rich.truecolor = rich.palette256 = rich.kitty = rich.sixel = true;
  attributes_sixel.attributes = attributes_sixel.sixel = true;
  ProbeAnswers palette = none;
  palette.palette256 = true;
  struct Case {
    const char* what;
    const ProbeAnswers& answers;
    // Null stands for a setting or variable that is not given; the first two are the user's own
    // choice.
    const char *colors, *graphics, *colorterm, *term;
    ColorDepth depth;
    bool kitty, sixel;
  };
  // A forced depth beats both the answers and COLORTERM but leaves the graphics alone, while an
  // unknown one like "many" is passed over. Forced graphics need no answer from the terminal, and
  // "blocks" turns both protocols off. When both are offered, kitty is taken and sixel is not set.
  const Case cases[] = {
      {"nothing answered, plain TERM", none, nullptr, nullptr, nullptr, "xterm", ColorDepth::pc16,
       false, false},
      {"COLORTERM says truecolor", none, nullptr, nullptr, "truecolor", "xterm",
       ColorDepth::truecolor, false, false},
      {"COLORTERM says 24bit", none, nullptr, nullptr, "24bit", nullptr, ColorDepth::truecolor,
       false, false},
      {"the terminal answers everything", rich, nullptr, nullptr, nullptr, nullptr,
       ColorDepth::truecolor, true, false},
      {"the palette answered", palette, nullptr, nullptr, nullptr, "xterm", ColorDepth::xterm256,
       false, false},
      {"tmux: its entry says 256", none, nullptr, nullptr, nullptr, "tmux-256color",
       ColorDepth::xterm256, false, false},
      {"sixel listed", attributes_sixel, nullptr, nullptr, nullptr, "xterm", ColorDepth::pc16,
       false, true},
      {"forced 16", rich, "16", nullptr, "truecolor", nullptr, ColorDepth::pc16, true, false},
      {"forced 256", none, "256", nullptr, "truecolor", nullptr, ColorDepth::xterm256, false,
       false},
      {"forced 24bit", none, "24bit", nullptr, nullptr, "linux", ColorDepth::truecolor, false,
       false},
      {"an unknown depth is asked for", palette, "many", nullptr, nullptr, nullptr,
       ColorDepth::xterm256, false, false},
      {"forced blocks", rich, nullptr, "blocks", nullptr, nullptr, ColorDepth::truecolor, false,
       false},
      {"forced sixel", none, nullptr, "sixel", nullptr, nullptr, ColorDepth::pc16, false, true},
      {"forced kitty", none, nullptr, "kitty", nullptr, nullptr, ColorDepth::pc16, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TermChoice choice = choose_terminal(c.answers, c.colors, c.graphics, c.colorterm, c.term);
    EXPECT_EQ(choice.colors, c.depth);
    EXPECT_EQ(choice.kitty, c.kitty);
    EXPECT_EQ(choice.sixel, c.sixel);
  }
}

}  // namespace
