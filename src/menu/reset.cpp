// The reset of the menu subsystem's state.
#include "menu/menu.h"

namespace menu {

void reset() {
  reset_input();
  files = {};
  lastTen = {};
  randomState = {};
  startFiles = {};
}

}  // namespace menu
