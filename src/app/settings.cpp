// Settings, the shared path buffer, side-file naming and the program reset.
#include "app/app.h"
#include "decode/decode.h"
#include "display/display.h"
#include "menu/menu.h"
#include "store/store.h"
#include "textui/textui.h"

namespace app {

Settings settings;
std::string pathBuffer;

platform::OutStream* error_stream() {
  return settings.errorStream ? settings.errorStream : platform::std_err();
}

void path_base_name(std::string& destination, std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  destination.assign(sep == std::string_view::npos ? path : path.substr(sep));
}

void path_directory(std::string& path) {
  if (path.size() <= 2) return;
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string::npos) path.erase(sep);
}

void reset_program() {
  reset();
  decode::reset();
  display::reset();
  menu::reset();
  store::reset();
  textui::reset();
}

}  // namespace app
