#pragma once
// Graphics modes in a terminal: the picture drawn as terminal output, in
// 24-bit colour half-block cells (two pixels a cell), or at the terminal's
// own resolution where it speaks the kitty graphics protocol or sixel.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/picture.h"
#include "host/tty/tty_probe.h"
#include "platform/host.h"

namespace host::tty {

// What the terminal says it can show.
struct TermGraphics {
  int columns = 80;  // terminal size in cells
  int rows = 25;
  bool kitty = false;  // speaks the kitty graphics protocol
  bool sixel = false;  // speaks sixel
  // One cell in pixels: what the terminal reports, else a small guess, so
  // that a picture never runs past the screen's edges.
  int cell_w_px = 8;
  int cell_h_px = 16;
  // The largest sixel picture the terminal takes, 0 when it does not say.
  int graphic_w_px = 0, graphic_h_px = 0;
  // Inside tmux: pictures pass through to the outer terminal, placed from
  // the pane's corner there (in cells).
  bool passthrough = false;
  int pane_left = 0, pane_top = 0;
  ColorDepth colors = ColorDepth::truecolor;  // the colours of half blocks and margins
};

// Where a sixel or kitty picture goes: the cell its top-left corner is in,
// the pixels from that cell's corner to the picture's, and the picture's
// size in pixels (as sent: it is scaled before sending).
struct PixelPlacement {
  int column = 0, row = 0;   // cell of the top-left corner
  int pad_x = 0, pad_y = 0;  // pixels into that cell
  int w = 0, h = 0;
  bool operator==(const PixelPlacement&) const = default;
};
// `sixel`: the picture stays clear of the last row, where a terminal that
// scrolls after a sixel picture would scroll the screen.
PixelPlacement place_in_pixels(const platform::ScreenView& view, const TermGraphics& term,
                               bool sixel);

// What takes a kitty picture away again (when the viewer returns).
std::string kitty_delete(const TermGraphics& term);

// Sixel output for a run of frames: the first frame whole, then only the
// bands of six lines that changed, drawn over the picture already shown
// (a band left out keeps what the terminal shows). Digits come from a
// table, and each band is read once for all its colours.
class SixelEncoder {
 public:
  void encode(const platform::ScreenView& view, const TermGraphics& term, std::string& out);
  // The terminal's picture is gone (text came over it, a resize): the next
  // frame is sent whole.
  void reset() { shown_ = false; }

 private:
  void encode_band(const uint8_t* rows, int width, int lines, std::string& out);

  bool shown_ = false;
  PixelPlacement place_;
  int source_w_ = 0, source_h_ = 0;
  std::array<uint8_t, 768> dac_{};
  uint8_t overscan_ = 0;
  // The picture as shown, with its padding from the cell's corner:
  // (pad_x + w) x (pad_y + h) indices.
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> next_;
  // Per colour, for the band at hand: x << 6 | the sixel's six bits.
  std::array<std::vector<uint32_t>, 256> spots_;
  std::vector<uint8_t> colors_;  // the colours the band holds
  std::vector<char> scratch_;    // a band's sixels as they are written
};

// Appends to `out` the escape sequences that show `view` (a graphics screen)
// fitted to the terminal in the shape of a PC monitor. The caller has moved
// nothing; the output starts by homing the cursor itself and covers every
// cell, so no clear is needed.
// With `sixel`, sixel frames after the first send only what changed.
void render_graphics(const platform::ScreenView& view, const TermGraphics& term, std::string& out,
                     SixelEncoder* sixel = nullptr);

// The separate renderers, for tests.
void render_half_blocks(const platform::ScreenView& view, const TermGraphics& term,
                        std::string& out);
void render_kitty(const platform::ScreenView& view, const TermGraphics& term, std::string& out);
void render_sixel(const platform::ScreenView& view, const TermGraphics& term, std::string& out);

}  // namespace host::tty
