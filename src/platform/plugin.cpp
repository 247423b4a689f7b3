// Shared objects opened with the dynamic loader, from one directory only.
#include "platform/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

// Owned by this user or root, and writable by neither group nor others.
bool safe_owner_and_mode(const struct stat& st, const char* what, std::string* why) {
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    if (why) *why = std::string(what) + " belongs to another user";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = std::string(what) + " is writable by others";
    return false;
  }
  return true;
}

std::string parent_directory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool code_place_trusted(const std::string& path, std::string* why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "not a readable file";
    return false;
  }
  if (!safe_owner_and_mode(st, "the file", why)) return false;
  // The directory of the name, and that of the target a link leads to.
  std::vector<std::string> dirs = {parent_directory(path)};
  if (char* real = realpath(path.c_str(), nullptr)) {
    dirs.push_back(parent_directory(real));
    std::free(real);
  } else {
    if (why) *why = "its place cannot be found";
    return false;
  }
  for (const std::string& dir : dirs) {
    struct stat dir_st {};
    if (stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode)) {
      if (why) *why = "its directory cannot be read";
      return false;
    }
    if (!safe_owner_and_mode(dir_st, "its directory", why)) return false;
  }
  return true;
}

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
  if (!code_place_trusted(path)) return nullptr;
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
