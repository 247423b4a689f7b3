// Graphics modes in the terminal: half-block cells in 24-bit colour, the
// kitty graphics protocol, and sixel.
#include "host/tty/tty_graphics.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/headless/dump.h"

namespace host::tty {

namespace {

// Cell size in pixels assumed when the terminal does not report its own: a
// small cell, so that a sixel picture never runs past the screen's foot.
constexpr int kGuessCellWidth = 8;
constexpr int kGuessCellHeight = 16;
constexpr size_t kKittyChunk = 4096;  // base64 bytes per kitty escape

struct Rgb {
  uint8_t r, g, b;
};

// The DAC's colours at 8 bits.
std::array<Rgb, 256> palette_of(const platform::ScreenView& view) {
  std::array<Rgb, 256> p{};
  if (!view.dac) return p;
  for (size_t i = 0; i < 256; ++i)
    p[i] = {dac_to_8bit(view.dac[i * 3]), dac_to_8bit(view.dac[i * 3 + 1]),
            dac_to_8bit(view.dac[i * 3 + 2])};
  return p;
}

bool usable(const platform::ScreenView& view) {
  return view.graphics && view.pixels && view.width > 0 && view.height > 0;
}

void append_number(std::string& out, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  out += text;
}

void move_to(std::string& out, int row, int column) {  // 0-based
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

void color_code(std::string& out, bool background, Rgb c) {
  out += background ? "\x1b[48;2;" : "\x1b[38;2;";
  append_number(out, c.r);
  out += ';';
  append_number(out, c.g);
  out += ';';
  append_number(out, c.b);
  out += 'm';
}

// Blank cells in the terminal's default colours: the parts of the screen
// around the picture.
void blank_rows(std::string& out, int first, int last, int columns) {
  for (int row = first; row < last; ++row) {
    move_to(out, row, 0);
    out.append(static_cast<size_t>(columns), ' ');
  }
}

// The mean colour of source pixels [x0, x1) x [y0, y1).
Rgb area_mean(const platform::ScreenView& v, const std::array<Rgb, 256>& pal, int x0, int x1,
              int y0, int y1) {
  x1 = std::max(x1, x0 + 1);
  y1 = std::max(y1, y0 + 1);
  uint32_t r = 0, g = 0, b = 0, n = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = v.pixels + static_cast<size_t>(y) * static_cast<size_t>(v.width);
    for (int x = x0; x < x1; ++x) {
      const Rgb& c = pal[row[x]];
      r += c.r, g += c.g, b += c.b, ++n;
    }
  }
  return {static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n), static_cast<uint8_t>(b / n)};
}

void base64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < size) v |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[v & 63] : '=';
  }
}

bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v && value == v;
}

bool env_starts(const char* name, std::string_view prefix) {
  const char* v = std::getenv(name);
  return v && std::string_view(v).substr(0, prefix.size()) == prefix;
}

bool env_contains(const char* name, std::string_view part) {
  const char* v = std::getenv(name);
  return v && std::string_view(v).find(part) != std::string_view::npos;
}

// The picture's place in cells: half-block units are a cell wide and half
// a cell tall; the place is rounded to whole cells.
Placement cell_placement(const platform::ScreenView& view, const TermGraphics& term) {
  Placement p = place_picture(term.columns, term.rows * 2, view);
  Placement cells;
  cells.x = p.x;
  cells.w = std::max(p.w, 1);
  cells.y = p.y / 2;
  cells.h = std::max((p.h + 1) / 2, 1);
  return cells;
}

}  // namespace

void detect_term_graphics(TermGraphics* term) {
  term->kitty = term->sixel = false;
  if (const char* forced = std::getenv("SKIMMO_TTY_GRAPHICS")) {
    term->kitty = std::string_view(forced) == "kitty";
    term->sixel = std::string_view(forced) == "sixel";
    return;
  }
  // Multiplexers keep images for themselves.
  if (std::getenv("TMUX") || env_starts("TERM", "screen") || env_starts("TERM", "tmux")) return;
  if (std::getenv("KITTY_WINDOW_ID") || env_is("TERM", "xterm-kitty") ||
      env_is("TERM_PROGRAM", "WezTerm") || env_is("TERM", "xterm-ghostty") ||
      env_is("TERM_PROGRAM", "ghostty")) {
    term->kitty = true;
    return;
  }
  if (env_starts("TERM", "foot") || env_starts("TERM", "mlterm") || env_contains("TERM", "sixel"))
    term->sixel = true;
}

Placement place_picture(int avail_w, int avail_h, const platform::ScreenView& view) {
  int64_t aw = view.width, ah = view.height;
  if (!view.square_pixels &&
      ((view.width == 320 && view.height == 200) || (view.width == 640 && view.height == 400)))
    aw = 4, ah = 3;
  Placement p;
  if (avail_w <= 0 || avail_h <= 0 || aw <= 0 || ah <= 0) return p;
  if (int64_t{avail_w} * ah <= int64_t{avail_h} * aw) {
    p.w = avail_w;
    p.h = static_cast<int>(int64_t{avail_w} * ah / aw);
  } else {
    p.h = avail_h;
    p.w = static_cast<int>(int64_t{avail_h} * aw / ah);
  }
  p.x = (avail_w - p.w) / 2;
  p.y = (avail_h - p.h) / 2;
  return p;
}

void render_half_blocks(const platform::ScreenView& view, const TermGraphics& term,
                        std::string& out) {
  out += "\x1b[0m\x1b[H";
  if (!usable(view) || term.columns <= 0 || term.rows <= 0) {
    blank_rows(out, 0, std::max(term.rows, 0), std::max(term.columns, 0));
    return;
  }
  const auto pal = palette_of(view);
  Placement p = place_picture(term.columns, term.rows * 2, view);
  // Each picture unit (a half cell) averages the source pixels it covers.
  auto source_x = [&](int ux) {
    return static_cast<int>(int64_t{ux} * view.width / std::max(p.w, 1));
  };
  auto source_y = [&](int uy) {
    return static_cast<int>(int64_t{uy} * view.height / std::max(p.h, 1));
  };
  const Rgb black{0, 0, 0};
  for (int row = 0; row < term.rows; ++row) {
    move_to(out, row, 0);
    bool has_fg = false, has_bg = false;
    Rgb fg{}, bg{};
    for (int col = 0; col < term.columns; ++col) {
      Rgb half[2];
      for (int k = 0; k < 2; ++k) {
        int ux = col - p.x, uy = row * 2 + k - p.y;
        half[k] = ux >= 0 && ux < p.w && uy >= 0 && uy < p.h
                      ? area_mean(view, pal, source_x(ux), source_x(ux + 1), source_y(uy),
                                  source_y(uy + 1))
                      : black;
      }
      if (!has_fg || std::memcmp(&fg, &half[0], sizeof fg) != 0) {
        color_code(out, false, half[0]);
        fg = half[0];
        has_fg = true;
      }
      if (!has_bg || std::memcmp(&bg, &half[1], sizeof bg) != 0) {
        color_code(out, true, half[1]);
        bg = half[1];
        has_bg = true;
      }
      out += "\xE2\x96\x80";  // U+2580 upper half block
    }
  }
  out += "\x1b[0m";
}

void render_kitty(const platform::ScreenView& view, const TermGraphics& term, std::string& out) {
  // The picture sits on blank cells; earlier pictures are taken away first.
  out += "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[0m\x1b[H";
  blank_rows(out, 0, std::max(term.rows, 0), std::max(term.columns, 0));
  if (!usable(view) || term.columns <= 0 || term.rows <= 0) return;
  const auto pal = palette_of(view);
  std::vector<uint8_t> rgb(static_cast<size_t>(view.width) * static_cast<size_t>(view.height) * 3);
  for (size_t i = 0, n = static_cast<size_t>(view.width) * static_cast<size_t>(view.height); i < n;
       ++i) {
    const Rgb& c = pal[view.pixels[i]];
    rgb[i * 3] = c.r, rgb[i * 3 + 1] = c.g, rgb[i * 3 + 2] = c.b;
  }
  // The whole picture at its own resolution, compressed; the terminal scales
  // it to the cells given.
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<uint8_t> packed(packed_size);
  bool compressed =
      compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 6) == Z_OK;
  std::string payload;
  if (compressed)
    base64(packed.data(), packed_size, payload);
  else
    base64(rgb.data(), rgb.size(), payload);
  Placement cells = cell_placement(view, term);
  move_to(out, cells.y, cells.x);
  for (size_t at = 0; at < payload.size(); at += kKittyChunk) {
    const bool first = at == 0, last = at + kKittyChunk >= payload.size();
    out += "\x1b_G";
    if (first) {
      out += "a=T,q=2,C=1,f=24,s=";
      append_number(out, view.width);
      out += ",v=";
      append_number(out, view.height);
      out += ",c=";
      append_number(out, cells.w);
      out += ",r=";
      append_number(out, cells.h);
      if (compressed) out += ",o=z";
      out += ',';
    }
    out += last ? "m=0;" : "m=1;";
    out.append(payload, at, kKittyChunk);
    out += "\x1b\\";
  }
}

void render_sixel(const platform::ScreenView& view, const TermGraphics& term, std::string& out) {
  out += "\x1b[0m\x1b[H";
  blank_rows(out, 0, std::max(term.rows, 0), std::max(term.columns, 0));
  if (!usable(view) || term.columns <= 0 || term.rows <= 0) return;
  const int cell_w =
      term.width_px > 0 ? std::max(term.width_px / term.columns, 1) : kGuessCellWidth;
  const int cell_h =
      term.height_px > 0 ? std::max(term.height_px / term.rows, 1) : kGuessCellHeight;
  Placement p = place_picture(term.columns * cell_w, term.rows * cell_h, view);
  if (p.w <= 0 || p.h <= 0) return;
  // Start at the cell holding the picture's top-left corner.
  move_to(out, p.y / cell_h, p.x / cell_w);
  out += "\x1bP0;1;0q\"1;1;";
  append_number(out, p.w);
  out += ';';
  append_number(out, p.h);
  const auto pal = palette_of(view);
  for (int i = 0; i < 256; ++i) {
    out += '#';
    append_number(out, i);
    out += ";2;";
    append_number(out, pal[static_cast<size_t>(i)].r * 100 / 255);
    out += ';';
    append_number(out, pal[static_cast<size_t>(i)].g * 100 / 255);
    out += ';';
    append_number(out, pal[static_cast<size_t>(i)].b * 100 / 255);
  }
  // Palette indices sampled to the picture's size (nearest pixel). Each band
  // of six lines gathers, per colour, its sixel bits and the columns it
  // spans, so a colour costs only the stretch where it appears.
  std::vector<int> sx(static_cast<size_t>(p.w));
  for (int x = 0; x < p.w; ++x)
    sx[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * view.width / p.w);
  const size_t w = static_cast<size_t>(p.w);
  std::vector<uint8_t> bits(256 * w, 0);
  std::array<int, 256> first{}, last{};
  for (int top = 0; top < p.h; top += 6) {
    const int lines = std::min(6, p.h - top);
    first.fill(p.w);
    last.fill(-1);
    for (int k = 0; k < lines; ++k) {
      const uint8_t* src = view.pixels + static_cast<size_t>(int64_t{top + k} * view.height / p.h) *
                                             static_cast<size_t>(view.width);
      for (int x = 0; x < p.w; ++x) {
        uint8_t c = src[sx[static_cast<size_t>(x)]];
        bits[c * w + static_cast<size_t>(x)] |= static_cast<uint8_t>(1 << k);
        first[c] = std::min(first[c], x);
        last[c] = std::max(last[c], x);
      }
    }
    bool first_color = true;
    for (int c = 0; c < 256; ++c) {
      if (last[static_cast<size_t>(c)] < 0) continue;
      if (!first_color) out += '$';  // back to the band's start for the next colour
      first_color = false;
      out += '#';
      append_number(out, c);
      uint8_t* row = bits.data() + static_cast<size_t>(c) * w;
      const int begin = first[static_cast<size_t>(c)], end = last[static_cast<size_t>(c)] + 1;
      if (begin > 0) {
        out += '!';
        append_number(out, begin);
        out += '?';
      }
      for (int x = begin; x < end;) {
        int run = 1;
        while (x + run < end && row[x + run] == row[x]) ++run;
        const char ch = static_cast<char>('?' + row[x]);
        if (run > 3) {
          out += '!';
          append_number(out, run);
          out += ch;
        } else {
          out.append(static_cast<size_t>(run), ch);
        }
        x += run;
      }
      std::fill(row + begin, row + end, uint8_t{0});
    }
    out += '-';
  }
  out += "\x1b\\";
}

void render_graphics(const platform::ScreenView& view, const TermGraphics& term, std::string& out) {
  if (term.kitty)
    render_kitty(view, term, out);
  else if (term.sixel)
    render_sixel(view, term, out);
  else
    render_half_blocks(view, term, out);
}

}  // namespace host::tty
