#pragma once
// The headless host's input script (SKIMMO_INPUT): events separated by blanks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ScriptEvent {
  // close: the window is closed; wheel: the mouse wheel turns a notch.
  enum class Kind { key, click, wait, interrupt, close, wheel };
  Kind kind = Kind::key;
  uint16_t word = 0;        // key: the BIOS key word
  uint8_t buttons = 0;      // click: bit 0 left, bit 1 right
  int column = 0, row = 0;  // click: text cell
  int wait_ms = 0;          // wait: virtual time that passes
  int notch = 0;            // wheel: -1 up, 1 down
};

struct ScriptError {
  std::string token;    // the event as written
  size_t position = 0;  // 1-based number of the event in the script
};

// Parses a script. On an unknown event, returns false with `error` filled.
bool parse_script(std::string_view text, std::vector<ScriptEvent>* events, ScriptError* error);

}  // namespace host
