// Asking the terminal what it speaks, and reading its answers.
#include "host/tty/tty_probe.h"

#include <cstring>

namespace host::tty {

namespace {

constexpr char kEsc = '\x1b';

// Questions and what their answers look like.
// kitty graphics: a 1 x 1 query image; answered "ESC _ G i=31;OK ESC \".
constexpr char kKittyQuestion[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// 24-bit colour: set a background of 1, 2, 3 and ask for the colours in
// force (DECRQSS "m"); a terminal that keeps 24-bit colour reads them back.
constexpr char kTruecolorQuestion[] = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// The 256-colour palette: the colour of entry 255 (OSC 4).
constexpr char kPaletteQuestion[] = "\x1b]4;255;?\x1b\\";
// Pixel sizes: the text area (CSI 14 t) and a cell (CSI 16 t); xterm
// leaves them unanswered unless window operations are allowed.
constexpr char kSizeQuestion[] = "\x1b[14t\x1b[16t";
// The largest sixel picture the terminal takes (XTSMGRAPHICS, read the
// current geometry): answered "CSI ? 2 ; 0 ; w ; h S".
constexpr char kGraphicSizeQuestion[] = "\x1b[?2;1;0S";
// The primary device attributes: answered by every terminal, so sent last.
constexpr char kAttributesQuestion[] = "\x1b[c";

// The end of a string sequence (ST or BEL) from `from`; npos when not yet in.
size_t string_end(std::string_view s, size_t from, size_t* after) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\a') {
      *after = i + 1;
      return i;
    }
    if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') {
      *after = i + 2;
      return i;
    }
  }
  return std::string_view::npos;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// The numbers of a parameter list "a;b;c" into `n` (at most four); how
// many there are, or -1 for an empty field or more than four.
int numbers(std::string_view body, int n[4]) {
  int count = 0;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find(';', start);
    if (end == std::string_view::npos) end = body.size();
    if (end == start || count == 4 || end - start > 6) return -1;
    int v = 0;
    for (size_t k = start; k < end; ++k) v = v * 10 + (body[k] - '0');
    n[count++] = v;
    start = end + 1;
  }
  return count;
}

// Reads one answer at the start of `s`: its length, or 0 when `s` does not
// start with an answer, or -1 when it may be one still coming in.
long answer_at(std::string_view s, ProbeAnswers* a) {
  if (s.size() < 2) return s.empty() || s[0] != kEsc ? 0 : -1;
  if (s[0] != kEsc) return 0;
  size_t after = 0;
  switch (s[1]) {
    case '[': {  // CSI ? ... c: the device attributes; the size reports
      if (s.size() < 3) return -1;
      const bool question = s[2] == '?';
      size_t i = question ? 3 : 2;
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
      if (i == s.size()) return -1;
      const std::string_view body = s.substr(question ? 3 : 2, i - (question ? 3 : 2));
      int n[4] = {};
      const int count = numbers(body, n);
      if (!question && s[i] == 't' && count == 3 && (n[0] == 4 || n[0] == 6)) {
        if (n[1] > 0 && n[2] > 0) {
          (n[0] == 4 ? a->window_h_px : a->cell_h_px) = n[1];
          (n[0] == 4 ? a->window_w_px : a->cell_w_px) = n[2];
        }
        return static_cast<long>(i + 1);
      }
      if (question && s[i] == 'S' && count >= 2 && n[0] == 2) {
        // Status 0 with the geometry; any other status: no sixel size.
        if (n[1] == 0 && count == 4 && n[2] > 0 && n[3] > 0) {
          a->graphic_w_px = n[2];
          a->graphic_h_px = n[3];
        }
        return static_cast<long>(i + 1);
      }
      if (!question || s[i] != 'c') return 0;
      a->attributes = true;
      // Parameter 4: sixel graphics.
      std::string_view params = s.substr(3, i - 3);
      size_t start = 0;
      while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string_view::npos) end = params.size();
        if (params.substr(start, end - start) == "4") a->sixel = true;
        start = end + 1;
      }
      return static_cast<long>(i + 1);
    }
    case '_': {  // APC G ...: the kitty graphics answer
      if (string_end(s, 2, &after) == std::string_view::npos) return -1;
      std::string_view body = s.substr(2, after - 2);
      if (body.substr(0, 1) != "G") return 0;
      if (contains(body, "i=31") && contains(body, ";OK")) a->kitty = true;
      return static_cast<long>(after);
    }
    case 'P': {  // DCS 1 $ r ... m: the colours in force
      size_t end = string_end(s, 2, &after);
      if (end == std::string_view::npos) return -1;
      std::string_view body = s.substr(2, end - 2);
      if (body.substr(0, 3) != "1$r") return static_cast<long>(after);
      if (contains(body, "48;2;1;2;3") || contains(body, "48:2:1:2:3") ||
          contains(body, "48:2::1:2:3"))
        a->truecolor = true;
      return static_cast<long>(after);
    }
    case ']': {  // OSC 4 ; 255 ; rgb:...: the palette entry
      size_t end = string_end(s, 2, &after);
      if (end == std::string_view::npos) return -1;
      if (s.substr(2, 6) == "4;255;" && contains(s.substr(2, end - 2), "rgb:"))
        a->palette256 = true;
      return static_cast<long>(after);
    }
    default:
      return 0;
  }
}

}  // namespace

std::string probe_questions(bool kitty) {
  return std::string(kitty ? kKittyQuestion : "") + kTruecolorQuestion + kPaletteQuestion +
         kSizeQuestion + kGraphicSizeQuestion + kAttributesQuestion;
}

std::string size_questions() {
  return kSizeQuestion;
}

std::string tmux_passthrough(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  for (char c : sequence) {
    if (c == kEsc) out += kEsc;  // tmux takes a doubled ESC as one
    out += c;
  }
  out += "\x1b\\";
  return out;
}

void take_probe_answers(std::string& input, ProbeAnswers* answers) {
  std::string rest;
  size_t i = 0;
  while (i < input.size()) {
    long n = answer_at(std::string_view(input).substr(i), answers);
    if (n < 0) {  // an answer still coming in: keep it for more bytes
      rest.append(input, i, std::string::npos);
      break;
    }
    if (n == 0) {
      rest += input[i];
      ++i;
      continue;
    }
    i += static_cast<size_t>(n);
  }
  input = std::move(rest);
}

CellSize cell_size(int columns, int rows, int width_px, int height_px,
                   const ProbeAnswers& answers) {
  CellSize cell;
  columns = columns > 0 ? columns : 1;
  rows = rows > 0 ? rows : 1;
  auto divided = [](int px, int cells) { return px / cells > 0 ? px / cells : 1; };
  if (width_px > 0 && height_px > 0) {
    cell.w = divided(width_px, columns);
    cell.h = divided(height_px, rows);
  } else if (answers.cell_w_px > 0 && answers.cell_h_px > 0) {
    cell.w = answers.cell_w_px;
    cell.h = answers.cell_h_px;
  } else if (answers.window_w_px > 0 && answers.window_h_px > 0) {
    cell.w = divided(answers.window_w_px, columns);
    cell.h = divided(answers.window_h_px, rows);
  }
  return cell;
}

TermChoice choose_terminal(const ProbeAnswers& answers, const char* forced_colors,
                           const char* forced_graphics, const char* colorterm, const char* term) {
  TermChoice choice;
  const std::string_view colors = forced_colors ? forced_colors : "";
  if (colors == "16") {
    choice.colors = ColorDepth::pc16;
  } else if (colors == "256") {
    choice.colors = ColorDepth::xterm256;
  } else if (colors == "24bit") {
    choice.colors = ColorDepth::truecolor;
  } else if ((colorterm && (contains(colorterm, "truecolor") || contains(colorterm, "24bit"))) ||
             answers.truecolor) {
    choice.colors = ColorDepth::truecolor;
  } else if (answers.palette256 || (term && contains(term, "256"))) {
    // The palette answered, or the terminal's own entry says 256 colours.
    choice.colors = ColorDepth::xterm256;
  }
  if (forced_graphics) {
    choice.kitty = std::strcmp(forced_graphics, "kitty") == 0;
    choice.sixel = std::strcmp(forced_graphics, "sixel") == 0;
  } else if (answers.kitty) {
    choice.kitty = true;
  } else {
    choice.sixel = answers.sixel;
  }
  return choice;
}

}  // namespace host::tty
