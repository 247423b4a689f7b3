#pragma once
// The fixture of the pop-up tests: a busy screen behind the pop-up, and the
// whole cell grid to compare after it has closed.

#include <vector>

#include "platform/platform.h"
#include "support/program_test.h"

namespace textui_test {

class TextScreenTest : public skimmo_test::ProgramTest {
 protected:
  // A file-menu stand-in behind the pop-up: every cell distinct enough.
  void fill_menu() {
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col)
        platform::console_put_cell(col, row, static_cast<uint8_t>(0x10 + (row + col) % 0x60),
                                   static_cast<uint8_t>('a' + (row * 3 + col) % 26));
  }
  std::vector<uint8_t> grid() const {
    const uint8_t* cells = platform::console_state.cells.data();
    return {cells, cells + 80 * 25 * 2};
  }
};

}  // namespace textui_test
