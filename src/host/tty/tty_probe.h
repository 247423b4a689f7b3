#pragma once
// What a terminal speaks, asked of the terminal itself: its colour depth
// and its image protocols. The questions go out together, closed by a
// request for the device attributes, which every terminal answers: once that
// answer is in, every question the terminal knows has been answered.

#include <string>
#include <string_view>

namespace host::tty {

enum class ColorDepth {
  pc16,       // the 16 colours of the terminal's palette (ANSI 30-37, 90-97)
  xterm256,   // the 256-colour palette: the xterm cube and grey ramp
  truecolor,  // 24-bit colour
};

// The terminal's answers, as far as they came.
struct ProbeAnswers {
  bool attributes = false;  // the device attributes came (the last answer)
  bool sixel = false;       // they list sixel graphics (4)
  bool kitty = false;       // the kitty graphics query was answered OK
  bool truecolor = false;   // a 24-bit colour set was read back as set
  bool palette256 = false;  // colour 255 of the palette was reported
  // Sizes in pixels the terminal reported, 0 while unknown.
  int window_w_px = 0, window_h_px = 0;    // its text area (CSI 14 t: CSI 4 ; h ; w t)
  int cell_w_px = 0, cell_h_px = 0;        // one cell (CSI 16 t: CSI 6 ; h ; w t)
  int graphic_w_px = 0, graphic_h_px = 0;  // the largest sixel picture (XTSMGRAPHICS)
};

// The questions, in the order they are sent. They leave the terminal's
// colours as they found them. `kitty`: the kitty graphics query goes too
// (tmux takes an APC it does not pass on as the pane's title).
std::string probe_questions(bool kitty = true);

// The questions that follow a resize of a terminal that gives its pixel
// size only when asked.
std::string size_questions();

// `sequence` wrapped for tmux to pass on to the terminal it runs in.
std::string tmux_passthrough(std::string_view sequence);

// Takes the answers out of `input` (bytes read from the terminal since the
// questions went out) into `answers`; what is not an answer (keys typed
// meanwhile) is left in `input`, in order. An answer cut short at the end
// stays in `input` for more bytes to complete it.
void take_probe_answers(std::string& input, ProbeAnswers* answers);

// The size of a cell in pixels of a terminal of `columns` x `rows`: from
// its size record (`width_px` x `height_px`, 0 when it gives none), else
// its answers (a cell's size, else its text area's), else 8 x 16.
struct CellSize {
  int w = 8, h = 16;
  bool operator==(const CellSize&) const = default;
};
CellSize cell_size(int columns, int rows, int width_px, int height_px, const ProbeAnswers& answers);

// The choices the environment forces or suggests, and the answers, made
// into what the host uses. `forced_colors` is SKIMMO_TTY_COLORS ("16",
// "256", "24bit"), `forced_graphics` SKIMMO_TTY_GRAPHICS ("kitty", "sixel",
// "blocks"), either null when unset; `colorterm` and `term` the variables
// of those names (null when unset).
struct TermChoice {
  ColorDepth colors = ColorDepth::pc16;
  bool sixel = false;
  bool kitty = false;
};
TermChoice choose_terminal(const ProbeAnswers& answers, const char* forced_colors,
                           const char* forced_graphics, const char* colorterm, const char* term);

}  // namespace host::tty
