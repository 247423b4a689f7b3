// Shared objects opened with the dynamic loader, from one directory only.
#include "platform/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/dos_files.h"

namespace platform {

struct Plugin {
  void* handle = nullptr;
};

namespace {

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Plugin* plugin_open(const std::string& host_dir, std::string_view name) {
  if (host_dir.empty() || !plain_name(name)) return nullptr;
  std::optional<std::string> found = dos_match_name(host_dir, name);
  if (!found) return nullptr;
  // A path with a "/" in it: the dynamic loader takes it as it is and
  // searches nowhere.
  std::string path = host_dir;
  if (path.back() != '/') path += '/';
  path += *found;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return new Plugin{handle};
}

void* plugin_function(Plugin* plugin, const char* name) {
  if (!plugin || !name) return nullptr;
  return dlsym(plugin->handle, name);
}

void plugin_close(Plugin* plugin) {
  if (!plugin) return;
  dlclose(plugin->handle);
  delete plugin;
}

}  // namespace platform
