#pragma once
// Helpers of the display tests: a card with modes, and drawing operations
// that record their calls.

#include <string>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"

namespace display_test {

// Fills the mode table as start-up does (VESA probe, then the VGA row).
inline void fill_mode_table() {
  display::vesa_probe(display::ModeTable);
  display::ModeTable[0] = {1, 0x0013, 0x0000, 320, 200, "320 x 200 x 256  "};
}

// Enters row `row` of the table.
inline void enter_row(int row) {
  display::displayState.currentMode = static_cast<int16_t>(row);
  display::enter_graphics_mode();
}

// The byte at linear offset `offset` of the card's memory.
inline uint8_t vram_at(uint32_t offset) {
  return platform::video_state.vram[offset];
}

// One drawing call.
struct DrawCall {
  std::string op;  // "clear", "row", "scaled"
  int x = 0, y = 0;
  int count = 0;  // row: count; scaled: sourceCount
  int dest = 0;   // scaled: destCount
  const uint8_t* pixels = nullptr;
  int color = 0;  // clear
};

struct Recorder {
  std::vector<DrawCall> calls;
  std::vector<DrawCall> of(const std::string& op) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
};
// The recorder the recording operations write to.
inline Recorder recorder;

inline void record_clear(int16_t color) {
  recorder.calls.push_back({"clear", 0, 0, 0, 0, nullptr, color});
}
inline void record_row(int16_t x, int16_t y, int16_t count, const uint8_t* pixels) {
  recorder.calls.push_back({"row", x, y, count, 0, pixels, 0});
}
inline void record_scaled(int16_t x, int16_t y, int16_t source, int16_t dest,
                          const uint8_t* pixels) {
  recorder.calls.push_back({"scaled", x, y, source, dest, pixels, 0});
}
// Replaces the drawing slots with recording ones.
inline void record_drawing() {
  recorder = {};
  display::displayOps.clearScreen = record_clear;
  display::displayOps.drawRow = record_row;
  display::displayOps.drawScaledRow = record_scaled;
}

}  // namespace display_test
