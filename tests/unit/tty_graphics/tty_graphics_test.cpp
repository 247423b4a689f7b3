// Graphics in the terminal: the picture decoded back from each renderer's
// output must be the picture given.
#include "host/tty/tty_graphics.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace host::tty;

// Holds one palette index per pixel, row by row, and 256 palette entries of three components from
// 0 to 63. view() lends pointers into both, so the Picture must outlive the view and its pixels
// must not be resized meanwhile.
struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> dac{};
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
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height)), {}};
  const uint8_t colors[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
  // The colours go to entries 1 to 4, at dac[3] to dac[14]. Entry 0 stays black and is used by no
  // pixel.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) p.dac[static_cast<size_t>((i + 1) * 3 + k)] = colors[i][k];
  // The right half adds 1 and the lower half adds 2, so the indices are 1 red at top left, 2 green
  // at top right, 3 blue at bottom left and 4 white at bottom right.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels[static_cast<size_t>(y * width + x)] =
          static_cast<uint8_t>(1 + (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0));
  return p;
}

// A function call keeps its commas together inside a test macro, where the commas of a bare braced
// list would split the arguments.
std::array<int, 3> rgb(int r, int g, int b) {
  return {r, g, b};
}

// -1 marks a colour that was never set, and cannot be mistaken for a real component from 0 to 255.
struct Cell {
  std::array<int, 3> fg{-1, -1, -1}, bg{-1, -1, -1};
};

// Plays half-block output onto a grid of cells.
std::map<std::pair<int, int>, Cell> play(const std::string& out) {
  // Keys are row and column, both from 0. Only half blocks make an entry, so the size of the map
  // is the number of cells painted.
  std::map<std::pair<int, int>, Cell> cells;
  int row = 0, col = 0;
  std::array<int, 3> fg{-1, -1, -1}, bg{-1, -1, -1};
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      size_t end = out.find_first_of("HmJ", i + 2);
      std::string args = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        row = col = 0;
        // Terminal positions count from 1, so "30;11" becomes row 29, column 10. A bare ESC [ H
        // means the top left corner.
        if (!args.empty()) std::sscanf(args.c_str(), "%d;%d", &row, &col), --row, --col;
      } else if (out[end] == 'm') {
        int kind = 0, r = 0, g = 0, b = 0;
        // A colour counts only when all four numbers were read: 38 sets the foreground, otherwise
        // the background is set. A plain reset such as ESC [ 0 m leaves both as they were.
        if (std::sscanf(args.c_str(), "%d;2;%d;%d;%d", &kind, &r, &g, &b) == 4)
          (kind == 38 ? fg : bg) = {r, g, b};
      }
      i = end + 1;
    } else if (out.compare(i, 3, "\xE2\x96\x80") == 0) {
      // One glyph carries two picture rows: the foreground is the upper half of the cell and the
      // background the lower. It takes three bytes in UTF-8 but one column.
      cells[{row, col++}] = {fg, bg};
      i += 3;
    } else {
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
  EXPECT_EQ(cells[std::make_pair(0, 10)].fg, rgb(255, 0, 0));
  EXPECT_EQ(cells[std::make_pair(0, 89)].fg, rgb(0, 255, 0));
  // The background of row 29 is half row 59, the last row of the picture, and column 89 is 10 + 80
  // - 1.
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
  // Level 63 becomes 255, so the mean is (0 + 255 + 255 + 0) / 4 = 127.5, cut to 127. Averaging
  // whole 6-bit levels first would give 126 / 4 = 31, which scales to only 125.
  EXPECT_EQ(cells[std::make_pair(0, 0)].fg, rgb(127, 127, 127));
}

TEST(TtyGraphics, MonitorShape) {
  Picture p = quadrants(320, 200);
  // The area is in half cells, taken as square. By its pixel counts 320 x 200 would be 8:5 and 96
  // wide, but it must be shown at the monitor's 4:3, so 60 x 4 / 3 = 80.
  Placement pl = place_picture(100, 60, p.view());
  EXPECT_EQ(pl.w, 80);  // 4:3
  EXPECT_EQ(pl.h, 60);
  Picture q = quadrants(1280, 1024);
  pl = place_picture(100, 60, q.view());
  EXPECT_EQ(pl.w, 75);  // 5:4
  // 25 units are left over, and half of that is rounded down to 12.
  EXPECT_EQ(pl.x, 12);
}

// Collects six bits a character and gives out a byte as soon as eight are held. For "/w" the
// values 63 and 48 make 4080 in 12 bits; shifted right by 4 that is 255. Characters outside the
// alphabet, such as the "=" padding, are skipped.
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
    if (v < 0) continue;
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // `acc` is never cleared. The cast keeps only the newest eight bits, and older ones fall off
      // the top of the unsigned value.
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(TtyGraphics, KittySendsTheWholePictureAtItsOwnResolution) {
  Picture p = quadrants(320, 200);
  TermGraphics term;
  term.columns = 100;
  term.rows = 30;
  term.kitty = true;
  std::string out;
  render_graphics(p.view(), term, out);
  EXPECT_EQ(out.rfind("\x1b_Ga=d", 0), 0u);  // earlier pictures go first
  size_t first = out.find("\x1b_Ga=T");
  ASSERT_NE(first, std::string::npos);
  // s and v are the picture's size in pixels, c and r the cells it is stretched over: 80 columns
  // and 60 half cells, which are 30 rows. f=24 means three bytes a pixel, and o=z means zlib
  // compression.
  EXPECT_NE(out.find("f=24,s=320,v=200,c=80,r=30,o=z", first), std::string::npos);
  // Gather the chunks.
  std::string payload;
  // Each chunk runs from ESC _G to ESC \, with its data after the semicolon. The pieces are joined
  // before decoding because they form one base64 text of one compressed stream. Moving `at` to the
  // terminator lets the next search find the following chunk.
  for (size_t at = first; (at = out.find("\x1b_G", at)) != std::string::npos;) {
    size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
    // 4096 bytes is the protocol's limit for the data of one chunk.
    ASSERT_LE(end - semi - 1, 4096u);
    payload += out.substr(semi + 1, end - semi - 1);
    at = end;
  }
  std::vector<uint8_t> packed = unbase64(payload);
  std::vector<uint8_t> rgb(320 * 200 * 3);
  uLongf size = static_cast<uLongf>(rgb.size());
  // `size` goes in as the room available and comes back as the bytes written, so the next check
  // proves that the picture is complete.
  ASSERT_EQ(uncompress(rgb.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  ASSERT_EQ(size, rgb.size());
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[(199 * 320 + 319) * 3 + 2], 255);  // white corner
  EXPECT_EQ(rgb[(199 * 320 + 0) * 3 + 2], 255);    // blue corner
  // Blue is 255 in both lower corners; the zero red is what tells the blue corner from the white
  // one.
  EXPECT_EQ(rgb[(199 * 320 + 0) * 3 + 0], 0);
}

// Decodes sixel data into palette indices.
std::vector<int> unsixel(const std::string& out, int* width, int* height) {
  size_t start = out.find("\x1bP");
  size_t q = out.find('q', start);
  size_t raster = out.find('"', q);
  int pan = 0, pad = 0;
  std::sscanf(out.c_str() + raster + 1, "%d;%d;%d;%d", &pan, &pad, width, height);
  // -1 stays wherever no sixel sets a pixel, so a gap cannot pass for palette index 0.
  std::vector<int> px(static_cast<size_t>(*width * *height), -1);
  size_t i = raster + 1;
  while (i < out.size() && out[i] != '#') ++i;
  int color = 0, x = 0, band = 0;
  while (i < out.size() && out[i] != '\x1b') {
    char c = out[i];
    if (c == '#') {
      char* end = nullptr;
      int n = static_cast<int>(std::strtol(out.c_str() + i + 1, &end, 10));
      i = static_cast<size_t>(end - out.c_str());
      // A number followed by a semicolon defines a colour, as in "#1;2;4;6;7", and is skipped
      // here. A number followed by anything else selects the colour for the data after it.
      if (out[i] == ';') {  // a colour definition
        while (out[i] != '#' && out[i] != '\x1b' && !(out[i] >= '?' && out[i] <= '~')) ++i;
        continue;
      }
      color = n;
      continue;
    }
    int run = 1;
    if (c == '!') {
      char* end = nullptr;
      // "!5~" stands for five times "~". `c` moves on to the repeated character and is then
      // handled like a single one.
      run = static_cast<int>(std::strtol(out.c_str() + i + 1, &end, 10));
      i = static_cast<size_t>(end - out.c_str());
      c = out[i];
    }
    // "$" goes back to the left edge of the same band, so that another colour can be laid over it,
    // while "-" starts the next band six pixels lower.
    if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else if (c >= '?' && c <= '~') {
      // The six bits are one column of pixels with the lowest bit on top: "A" is 65 - 63 = 2, so
      // only the second pixel is set. Clear bits leave earlier colours alone, and the bounds check
      // drops rows of the last band that lie below the picture.
      int bits = c - '?';
      for (int r = 0; r < run; ++r, ++x)
        for (int k = 0; k < 6; ++k)
          if ((bits >> k & 1) && band + k < *height && x < *width)
            px[static_cast<size_t>((band + k) * *width + x)] = color;
    }
    ++i;
  }
  return px;
}

TEST(TtyGraphics, SixelCarriesThePaletteIndicesPixelForPixel) {
  Picture p{640, 480, std::vector<uint8_t>(640 * 480), {}};
  // 7 has no factor in common with 256, so any 256 neighbours in a row take every index once, and
  // a shift by one pixel would show.
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = static_cast<uint8_t>((i * 7 + i / 640) % 256);
  for (size_t i = 0; i < 768; ++i) p.dac[i] = static_cast<uint8_t>(i % 64);
  TermGraphics term;
  term.columns = 80;
  term.rows = 30;
  // The screen has exactly the picture's size, so nothing is scaled and the indices can be
  // compared one to one.
  term.width_px = 640;
  term.height_px = 480;
  term.sixel = true;
  std::string out;
  render_graphics(p.view(), term, out);
  int w = 0, h = 0;
  std::vector<int> px = unsixel(out, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], p.pixels[i]) << i;
  // The palette: entry 1 is (3, 4, 5) of 63, 8-bit (12, 16, 20), in percent.
  EXPECT_NE(out.find("#1;2;4;6;7"), std::string::npos);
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
  // With no pixel size known, the picture may take at most 8 x 16 pixels a cell, here 640 x 384.
  EXPECT_LE(w, 80 * 8);
  EXPECT_LE(h, 24 * 16);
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
  // Without this the second check would look at the output of the first call too.
  out.clear();
  Picture p = quadrants(4, 4);
  render_graphics(p.view(), term, out);  // no crash, nothing drawn
  EXPECT_EQ(out.find("\xE2\x96\x80"), std::string::npos);
}

// Clears the variables that detection is tested with, so that the terminal running the tests has
// no influence, and puts them back afterwards.
class TermDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // An empty optional means the variable was not set, which differs from set but empty. The
      // value is copied before unsetenv, which may invalidate the pointer.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // A variable used in a case must be listed here, or it would leak into later cases and stay set
  // after the test.
  static constexpr const char* kNames[] = {"SKIMMO_TTY_GRAPHICS", "TMUX", "TERM", "TERM_PROGRAM",
                                           "KITTY_WINDOW_ID"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(TermDetection, ByTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    bool kitty, sixel;
  };
  // The cases also fix the precedence: TMUX turns off what TERM promises, and SKIMMO_TTY_GRAPHICS
  // overrides both, with "blocks" switching off kitty and sixel alike.
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}}, false, false},
      {{{"TERM", "xterm-kitty"}}, true, false},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, true, false},
      {{{"TERM_PROGRAM", "WezTerm"}}, true, false},
      {{{"TERM", "foot"}}, false, true},
      {{{"TERM", "mlterm"}}, false, true},
      {{{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, false, false},
      {{{"TERM", "screen-256color"}}, false, false},
      {{{"TERM", "xterm"}, {"SKIMMO_TTY_GRAPHICS", "sixel"}}, false, true},
      {{{"TMUX", "x"}, {"SKIMMO_TTY_GRAPHICS", "kitty"}}, true, false},
      {{{"TERM", "xterm-kitty"}, {"SKIMMO_TTY_GRAPHICS", "blocks"}}, false, false},
  };
  for (const Case& c : cases) {
    for (const char* name : kNames) unsetenv(name);
    std::string trace;
    for (auto& [name, value] : c.env) {
      setenv(name, value, 1);
      trace += std::string(name) + "=" + value + " ";
    }
    SCOPED_TRACE(trace);
    TermGraphics term;
    detect_term_graphics(&term);
    EXPECT_EQ(term.kitty, c.kitty);
    EXPECT_EQ(term.sixel, c.sixel);
  }
}

}  // namespace
