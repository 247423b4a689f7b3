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
  int width_px = 0;    // terminal size in pixels (TIOCGWINSZ), 0 when it does not say
  int height_px = 0;
  ColorDepth colors = ColorDepth::truecolor;  // the colours of half blocks and margins
};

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
  Placement place_;
  int source_w_ = 0, source_h_ = 0, cell_w_ = 0, cell_h_ = 0;
  std::array<uint8_t, 768> dac_{};
  uint8_t overscan_ = 0;
  std::vector<uint8_t> frame_;  // the picture as shown: place_.w x place_.h indices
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
