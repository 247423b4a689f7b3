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

#include "host/common/picture.h"
#include "host/tty/tty_screen.h"

namespace host::tty {

namespace {

constexpr size_t kKittyChunk = 4096;  // base64 bytes per kitty escape
// DECSC and DECRC: the cursor saved and given back.
constexpr char kSaveCursor[] =
    "\x1b"
    "7";
constexpr char kRestoreCursor[] =
    "\x1b"
    "8";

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

uint32_t packed(Rgb c) {
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

void color_code(std::string& out, bool background, Rgb c, ColorDepth depth) {
  if (depth == ColorDepth::truecolor) {
    out += background ? "\x1b[48;2;" : "\x1b[38;2;";
    append_number(out, c.r);
    out += ';';
    append_number(out, c.g);
    out += ';';
    append_number(out, c.b);
    out += 'm';
    return;
  }
  std::string params;
  append_color(params, background, packed(c), depth);
  out += "\x1b[";
  out.append(params, 1);  // without its leading ';'
  out += 'm';
}

// The border around the picture: the overscan register's DAC colour.
Rgb border_of(const platform::ScreenView& view, const std::array<Rgb, 256>& pal) {
  return view.dac ? pal[view.overscan] : Rgb{0, 0, 0};
}

// Blank cells in the border's colour: the parts of the screen around the
// picture.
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

// Decimal digits by table: "00" to "99".
constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(i) * 2] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(i) * 2 + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes `n` (below 100000) in decimal at `p`; the position after it.
char* put_number(char* p, unsigned n) {
  if (n < 10) {
    *p++ = static_cast<char>('0' + n);
    return p;
  }
  if (n < 100) {
    std::memcpy(p, &kTwoDigits[n * 2], 2);
    return p + 2;
  }
  if (n < 1000) {
    *p++ = static_cast<char>('0' + n / 100);
    std::memcpy(p, &kTwoDigits[(n % 100) * 2], 2);
    return p + 2;
  }
  if (n < 10000) {
    std::memcpy(p, &kTwoDigits[(n / 100) * 2], 2);
    std::memcpy(p + 2, &kTwoDigits[(n % 100) * 2], 2);
    return p + 4;
  }
  *p++ = static_cast<char>('0' + n / 10000);
  n %= 10000;
  std::memcpy(p, &kTwoDigits[(n / 100) * 2], 2);
  std::memcpy(p + 2, &kTwoDigits[(n % 100) * 2], 2);
  return p + 4;
}

// `count` sixels of the same bits: raw up to three, else a repeat.
char* put_run(char* p, unsigned count, char sixel) {
  if (count > 3) {
    *p++ = '!';
    p = put_number(p, count);
    *p++ = sixel;
    return p;
  }
  for (unsigned i = 0; i < count; ++i) *p++ = sixel;
  return p;
}

// The picture's place in half-block units (a cell wide, half a cell tall),
// fitted in pixels so that the cells' own aspect counts.
Placement unit_placement(const platform::ScreenView& view, const TermGraphics& term) {
  const int cw = std::max(term.cell_w_px, 1), ch = std::max(term.cell_h_px, 2);
  const Placement px = place_picture(term.columns * cw, term.rows * ch, view);
  Placement u;
  if (px.w <= 0 || px.h <= 0) return u;
  u.w = std::clamp((px.w + cw / 2) / cw, 1, term.columns);
  u.h = std::clamp((2 * px.h + ch / 2) / ch, 1, term.rows * 2);
  u.x = (term.columns - u.w) / 2;
  u.y = (term.rows * 2 - u.h) / 2;
  return u;
}

// `sequence` as it goes to the terminal that shows pictures: through tmux
// when inside it.
void append_picture_sequence(std::string& out, const TermGraphics& term,
                             std::string_view sequence) {
  if (term.passthrough)
    out += tmux_passthrough(sequence);
  else
    out += sequence;
}

// What moves the picture terminal's cursor to a cell of the screen. Through
// tmux, the move goes with the picture (tmux would move the outer cursor
// only when it next draws), from the pane's corner, and the cursor is
// saved before and given back after, so tmux's own idea of it stands.
std::string picture_cursor(const TermGraphics& term, int row, int column) {
  std::string out;
  if (term.passthrough) out += kSaveCursor;
  move_to(out, row + (term.passthrough ? term.pane_top : 0),
          column + (term.passthrough ? term.pane_left : 0));
  return out;
}

// The source column of each of `w` picture columns, and the source row of
// each of `h` rows (nearest pixel).
std::vector<int> source_steps(int size, int source) {
  std::vector<int> steps(static_cast<size_t>(std::max(size, 0)));
  for (int i = 0; i < size; ++i)
    steps[static_cast<size_t>(i)] = static_cast<int>(int64_t{i} * source / size);
  return steps;
}

// Pieces a long picture is sent through tmux in: tmux drops a longer
// passthrough sequence.
constexpr size_t kPassthroughPiece = 256 * 1024;

}  // namespace

PixelPlacement place_in_pixels(const platform::ScreenView& view, const TermGraphics& term,
                               bool sixel) {
  PixelPlacement p;
  const int cw = std::max(term.cell_w_px, 1), ch = std::max(term.cell_h_px, 1);
  const int area_w = term.columns * cw;
  // Sixel bands are six lines tall: the last may run five lines past the
  // picture, and must still end above the last row.
  const int area_h = sixel ? (term.rows - 1) * ch - 5 : term.rows * ch;
  int fit_w = area_w, fit_h = area_h;
  // The picture as sent, padding included, within what the terminal takes.
  if (sixel && term.graphic_w_px > 0) fit_w = std::min(fit_w, term.graphic_w_px - (cw - 1));
  if (sixel && term.graphic_h_px > 0) fit_h = std::min(fit_h, term.graphic_h_px - (ch - 1) - 5);
  if (area_w <= 0 || area_h <= 0 || fit_w <= 0 || fit_h <= 0) return p;
  const Placement size = place_picture(fit_w, fit_h, view);
  if (size.w <= 0 || size.h <= 0) return p;
  const int x = (area_w - size.w) / 2, y = (area_h - size.h) / 2;
  p.column = x / cw;
  p.row = y / ch;
  p.pad_x = x - p.column * cw;
  p.pad_y = y - p.row * ch;
  p.w = size.w;
  p.h = size.h;
  return p;
}

std::string kitty_delete(const TermGraphics& term) {
  std::string out;
  append_picture_sequence(out, term, "\x1b_Ga=d,d=A,q=2\x1b\\");
  return out;
}

void render_half_blocks(const platform::ScreenView& view, const TermGraphics& term,
                        std::string& out) {
  out += "\x1b[0m\x1b[H";
  if (!usable(view) || term.columns <= 0 || term.rows <= 0) {
    blank_rows(out, 0, std::max(term.rows, 0), std::max(term.columns, 0));
    return;
  }
  const auto pal = palette_of(view);
  Placement p = unit_placement(view, term);
  // Each picture unit (a half cell) averages the source pixels it covers.
  auto source_x = [&](int ux) {
    return static_cast<int>(int64_t{ux} * view.width / std::max(p.w, 1));
  };
  auto source_y = [&](int uy) {
    return static_cast<int>(int64_t{uy} * view.height / std::max(p.h, 1));
  };
  const Rgb border = border_of(view, pal);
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
                      : border;
      }
      if (!has_fg || std::memcmp(&fg, &half[0], sizeof fg) != 0) {
        color_code(out, false, half[0], term.colors);
        fg = half[0];
        has_fg = true;
      }
      if (!has_bg || std::memcmp(&bg, &half[1], sizeof bg) != 0) {
        color_code(out, true, half[1], term.colors);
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
  const auto pal = palette_of(view);
  out += kitty_delete(term);
  out += "\x1b[0m";
  if (usable(view)) color_code(out, true, border_of(view, pal), term.colors);
  out += "\x1b[H";
  blank_rows(out, 0, std::max(term.rows, 0), std::max(term.columns, 0));
  out += "\x1b[0m";
  if (!usable(view) || term.columns <= 0 || term.rows <= 0) return;
  const PixelPlacement p = place_in_pixels(view, term, false);
  if (p.w <= 0 || p.h <= 0) return;
  // The picture at the size it is shown, pixel for pixel: the terminal
  // scales nothing, and no more is sent than the screen shows.
  const size_t w = static_cast<size_t>(p.w), h = static_cast<size_t>(p.h);
  std::vector<uint8_t> rgb(w * h * 3);
  const std::vector<int> sx = source_steps(p.w, view.width), sy = source_steps(p.h, view.height);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* src = view.pixels + static_cast<size_t>(sy[y]) * static_cast<size_t>(view.width);
    uint8_t* dst = rgb.data() + y * w * 3;
    for (size_t x = 0; x < w; ++x, dst += 3) {
      const Rgb& c = pal[src[sx[x]]];
      dst[0] = c.r, dst[1] = c.g, dst[2] = c.b;
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<uint8_t> packed(packed_size);
  bool compressed =
      compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 6) == Z_OK;
  std::string payload;
  if (compressed)
    base64(packed.data(), packed_size, payload);
  else
    base64(rgb.data(), rgb.size(), payload);
  const std::string cursor = picture_cursor(term, p.row, p.column);
  if (!term.passthrough) out += cursor;
  std::string piece;
  for (size_t at = 0; at < payload.size(); at += kKittyChunk) {
    const bool first = at == 0, last = at + kKittyChunk >= payload.size();
    piece.clear();
    if (first && term.passthrough) piece += cursor;
    piece += "\x1b_G";
    if (first) {
      // C=1: the cursor stays; X, Y: the picture's offset in its cell.
      piece += "a=T,q=2,C=1,f=24,s=";
      append_number(piece, p.w);
      piece += ",v=";
      append_number(piece, p.h);
      piece += ",X=";
      append_number(piece, p.pad_x);
      piece += ",Y=";
      append_number(piece, p.pad_y);
      if (compressed) piece += ",o=z";
      piece += ',';
    }
    piece += last ? "m=0;" : "m=1;";
    piece.append(payload, at, kKittyChunk);
    piece += "\x1b\\";
    if (last && term.passthrough) piece += kRestoreCursor;
    append_picture_sequence(out, term, piece);
  }
}

void render_sixel(const platform::ScreenView& view, const TermGraphics& term, std::string& out) {
  SixelEncoder().encode(view, term, out);
}

void render_graphics(const platform::ScreenView& view, const TermGraphics& term, std::string& out,
                     SixelEncoder* sixel) {
  if (term.kitty)
    render_kitty(view, term, out);
  else if (term.sixel && sixel)
    sixel->encode(view, term, out);
  else if (term.sixel)
    render_sixel(view, term, out);
  else
    render_half_blocks(view, term, out);
}

void SixelEncoder::encode(const platform::ScreenView& view, const TermGraphics& term,
                          std::string& out) {
  out += "\x1b[0m";
  if (!usable(view) || term.columns <= 0 || term.rows <= 0) {
    out += "\x1b[H";
    blank_rows(out, 0, std::max(term.rows, 0), std::max(term.columns, 0));
    shown_ = false;
    return;
  }
  const PixelPlacement p = place_in_pixels(view, term, true);
  const auto pal = palette_of(view);
  std::array<uint8_t, 768> dac{};
  std::memcpy(dac.data(), view.dac, dac.size());
  // A frame goes whole unless it lands exactly on the last one.
  const bool whole = !shown_ || !(p == place_) || view.width != source_w_ ||
                     view.height != source_h_ || dac != dac_ || view.overscan != overscan_;
  if (whole) {
    color_code(out, true, border_of(view, pal), term.colors);
    out += "\x1b[H";
    blank_rows(out, 0, term.rows, term.columns);
    out += "\x1b[0m";
  }
  shown_ = false;
  if (p.w <= 0 || p.h <= 0) return;
  // Palette indices sampled to the picture's size (nearest pixel), after
  // the padding from the cell's corner in the border's colour: the sixel
  // picture starts at a cell, the picture itself where it is centred.
  const int frame_w = p.pad_x + p.w, frame_h = p.pad_y + p.h;
  const size_t w = static_cast<size_t>(frame_w);
  next_.assign(w * static_cast<size_t>(frame_h), view.overscan);
  const std::vector<int> sx = source_steps(p.w, view.width), sy = source_steps(p.h, view.height);
  for (int y = 0; y < p.h; ++y) {
    const uint8_t* src = view.pixels + static_cast<size_t>(sy[static_cast<size_t>(y)]) *
                                           static_cast<size_t>(view.width);
    uint8_t* dst =
        next_.data() + static_cast<size_t>(y + p.pad_y) * w + static_cast<size_t>(p.pad_x);
    for (size_t x = 0; x < static_cast<size_t>(p.w); ++x) dst[x] = src[sx[x]];
  }
  // P2 = 1: the pixels a frame leaves out keep their colour.
  std::string picture = picture_cursor(term, p.row, p.column);
  picture += "\x1bP0;1;0q\"1;1;";
  append_number(picture, frame_w);
  picture += ';';
  append_number(picture, frame_h);
  if (whole) {
    char entry[32];
    for (int i = 0; i < 256; ++i) {
      const Rgb& c = pal[static_cast<size_t>(i)];
      char* q = entry;
      *q++ = '#';
      q = put_number(q, static_cast<unsigned>(i));
      *q++ = ';';
      *q++ = '2';
      *q++ = ';';
      q = put_number(q, c.r * 100u / 255u);
      *q++ = ';';
      q = put_number(q, c.g * 100u / 255u);
      *q++ = ';';
      q = put_number(q, c.b * 100u / 255u);
      picture.append(entry, static_cast<size_t>(q - entry));
    }
  }
  size_t skipped = 0;  // unchanged bands not yet stepped over
  for (int top = 0; top < frame_h; top += 6) {
    const int lines = std::min(6, frame_h - top);
    const size_t at = static_cast<size_t>(top) * w, count = static_cast<size_t>(lines) * w;
    if (!whole && std::memcmp(frame_.data() + at, next_.data() + at, count) == 0) {
      ++skipped;
      continue;
    }
    picture.append(skipped, '-');
    skipped = 0;
    encode_band(next_.data() + at, frame_w, lines, picture);
    picture += '-';
  }
  picture += "\x1b\\";
  if (!term.passthrough) {
    out += picture;
  } else {
    picture += kRestoreCursor;
    // In pieces that tmux takes; the terminal behind it reads them as one.
    for (size_t at = 0; at < picture.size(); at += kPassthroughPiece)
      out += tmux_passthrough(std::string_view(picture).substr(at, kPassthroughPiece));
  }
  std::swap(frame_, next_);
  place_ = p;
  source_w_ = view.width;
  source_h_ = view.height;
  dac_ = dac;
  overscan_ = view.overscan;
  shown_ = true;
}

void SixelEncoder::encode_band(const uint8_t* rows, int width, int lines, std::string& out) {
  const size_t w = static_cast<size_t>(width);
  // One pass over the band: per column, the colours of its six pixels and
  // the bits each colour sets, appended to that colour's spots.
  for (size_t x = 0; x < w; ++x) {
    uint8_t colors[6], bits[6];
    int n = 0;
    for (int k = 0; k < lines; ++k) {
      const uint8_t c = rows[static_cast<size_t>(k) * w + x];
      int j = 0;
      while (j < n && colors[j] != c) ++j;
      if (j == n) colors[n] = c, bits[n++] = 0;
      bits[j] = static_cast<uint8_t>(bits[j] | 1 << k);
    }
    for (int j = 0; j < n; ++j) {
      std::vector<uint32_t>& spots = spots_[colors[j]];
      if (spots.empty()) colors_.push_back(colors[j]);
      spots.push_back(static_cast<uint32_t>(x) << 6 | bits[j]);
    }
  }
  std::sort(colors_.begin(), colors_.end());
  // Room for the worst case: per colour "$#255", per spot a gap and a run.
  size_t room = 2;
  for (uint8_t c : colors_) room += 6 + spots_[c].size() * 14;
  // Written into a scratch buffer that keeps its size between bands, then
  // appended: no band pays for clearing room it does not use.
  if (scratch_.size() < room) scratch_.resize(room);
  char* const start = scratch_.data();
  char* p = start;
  bool first = true;
  for (uint8_t c : colors_) {
    if (!first) *p++ = '$';  // back to the band's start for the next colour
    first = false;
    *p++ = '#';
    p = put_number(p, c);
    std::vector<uint32_t>& spots = spots_[c];
    unsigned at = 0;  // the column the next sixel of this colour goes to
    for (size_t i = 0; i < spots.size();) {
      const unsigned x = spots[i] >> 6, sixel_bits = spots[i] & 63;
      if (x > at) p = put_run(p, x - at, '?');
      size_t j = i + 1;
      while (j < spots.size() && (spots[j] >> 6) == x + (j - i) && (spots[j] & 63) == sixel_bits)
        ++j;
      p = put_run(p, static_cast<unsigned>(j - i), static_cast<char>('?' + sixel_bits));
      at = x + static_cast<unsigned>(j - i);
      i = j;
    }
    spots.clear();
  }
  colors_.clear();
  out.append(start, static_cast<size_t>(p - start));
}

}  // namespace host::tty
