#pragma once
// Terminal input: the bytes an xterm, a VT220 or the Linux console sends for
// keys and mouse reports, turned into BIOS key words and mouse events.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host::tty {

struct TermInput {
  enum class Kind {
    incomplete,  // the bytes may be the start of a longer sequence: wait for more
    key,         // a key word
    mouse,       // an SGR mouse report
    wheel,       // an SGR report of the mouse wheel
    ignored,     // a sequence that means nothing here (dropped whole)
  };
  Kind kind = Kind::incomplete;
  size_t length = 0;    // bytes taken
  uint16_t word = 0;    // kind key
  int button = 0;       // kind mouse: 0 left, 1 middle, 2 right
  bool press = false;   // a button went down (else up, or a move)
  bool motion = false;  // the pointer moved
  int column = 0;       // 0-based cell
  int row = 0;
  int notch = 0;  // kind wheel: -1 up (button 64), 1 down (button 65)
};

// Decodes the first event of `bytes` (not empty). With `no_more_soon` (no
// byte has followed for a while) a lone ESC, or an ESC that starts no known
// sequence, is the ESC key.
TermInput decode_terminal_input(std::string_view bytes, bool no_more_soon);

}  // namespace host::tty
