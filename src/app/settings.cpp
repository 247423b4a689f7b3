// Settings, the shared path buffer and side-file naming.
#include "app/app.h"

namespace app {

Settings settings;
std::string pathBuffer;

platform::OutStream* error_stream() {
  return settings.errorStream ? settings.errorStream : platform::std_err();
}

void path_base_name(std::string& destination, std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  // The separator stays in front: "C:\PICS\A.GIF" gives "\A.GIF"; a path without one is copied
  // whole.
  destination.assign(sep == std::string_view::npos ? path : path.substr(sep));
}

void path_directory(std::string& path) {
  if (path.size() <= 2) return;
  size_t sep = path.find_last_of("\\/");
  // The separator goes too, so "C:\A.GIF" leaves "C:"; a path without one stays unchanged.
  if (sep != std::string::npos) path.erase(sep);
}

}  // namespace app
