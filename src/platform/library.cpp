// System libraries opened with the dynamic loader by their SONAME.
#include "platform/library.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform {

namespace {

// The loader's account of its last failure, or `otherwise`.
std::string loader_error(const char* otherwise) {
  // dlerror gives null when no failure is pending, and reading it clears it, so it is called just
  // once here.
  const char* text = dlerror();
  return text ? text : otherwise;
}

}  // namespace

std::optional<Library> library_open(const std::string& soname, std::string* why) {
  // A slash would make dlopen take the name as a path, and an embedded NUL would cut it short in
  // c_str().
  if (soname.empty() || soname.find('/') != std::string::npos ||
      soname.find('\0') != std::string::npos) {
    if (why) *why = "not a library name";
    return std::nullopt;
  }
  // Clears any older failure, so that the reason told belongs to this call.
  dlerror();
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (why) *why = loader_error("cannot be loaded");
    return std::nullopt;
  }
  return Library{handle};
}

void* library_symbol(const Library& library, const char* name, std::string* why) {
  if (!library.handle || !name) {
    if (why) *why = "no library";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(library.handle, name);
  // A symbol whose address is null counts as missing; `why` is left untouched on success.
  if (!address && why) *why = loader_error("no such symbol");
  return address;
}

void library_close(Library& library) {
  if (library.handle) dlclose(library.handle);
  // Cleared so that a second close does nothing and library_symbol refuses the closed library.
  library.handle = nullptr;
}

void tell_library_not_loaded(const std::string& soname, const std::string& why) {
  std::fprintf(stderr, "skimmo: %s not loaded: %s\n", soname.c_str(), why.c_str());
}

}  // namespace platform
