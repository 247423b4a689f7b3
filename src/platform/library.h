#pragma once
// System libraries loaded the first time the program needs them, by their
// SONAME, instead of linked with it: a run that needs none of a library's
// work never maps it, nor what it pulls in, nor runs their constructors.

#include <optional>
#include <string>
#include <utility>

namespace platform {

// An open system library: the dynamic loader's handle of it.
struct Library {
  void* handle = nullptr;
};

// Opens the system library `soname` ("libheif.so.1") where the dynamic
// loader finds the libraries a program is linked with (LD_LIBRARY_PATH,
// then its cache and the system's directories), binding every symbol at
// once and keeping them to itself (RTLD_NOW | RTLD_LOCAL). None when it
// cannot be loaded, with the loader's reason in `why`. The name is a plain
// file name: one with a "/" (a path) is refused.
std::optional<Library> library_open(const std::string& soname, std::string* why = nullptr);
// The address of the exported symbol `name`; null when there is none, with
// the loader's reason in `why`.
void* library_symbol(const Library& library, const char* name, std::string* why = nullptr);
// The function `name` as the pointer type of `slot`; false when the
// library has none (`slot` is then null).
template <typename Function>
bool library_function(const Library& library, const char* name, Function* slot,
                      std::string* why = nullptr) {
  *slot = reinterpret_cast<Function>(library_symbol(library, name, why));
  return *slot != nullptr;
}
void library_close(Library& library);  // an open one; then closed

// Tells on standard error that the library `soname` is not loaded, and why:
// "skimmo: libheif.so.1 not loaded: ...".
void tell_library_not_loaded(const std::string& soname, const std::string& why);

// The functions one part of the program calls in one library, loaded the
// first time they are wanted and kept for the rest of the run (never
// closed: a library's threads or memory may outlive any one call into it,
// and closing it would only mean loading it again). `Functions` is a table made
// with SKIMMO_LIBRARY_TABLE. A library that cannot be loaded, or lacks one
// of the functions, is told once on standard error and gives no table.
template <typename Functions>
class LazyLibrary {
 public:
  explicit LazyLibrary(std::string soname) : soname_(std::move(soname)) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The table, loaded at the first call; null when it cannot be had.
  const Functions* functions() {
    if (!tried_) {
      tried_ = true;
      load();
    }
    return loaded_ ? &functions_ : nullptr;
  }

 private:
  void load() {
    std::string why;
    std::optional<Library> library = library_open(soname_, &why);
    if (library && !functions_.find_all(*library, &why)) {
      library_close(*library);
      library.reset();
      functions_ = {};
    }
    if (!library) tell_library_not_loaded(soname_, why);
    loaded_ = library.has_value();
  }

  std::string soname_;
  bool tried_ = false;     // loading was tried (and a failure told)
  bool loaded_ = false;    // the library is open and every function was found
  Functions functions_{};  // their addresses, once loaded
};

}  // namespace platform

// A table of a library's functions for LazyLibrary, from a list macro that
// applies its argument to the name of each function the caller uses:
//   #define HEIF_FUNCTIONS(F) F(heif_context_alloc) F(heif_context_free)
//   struct HeifFunctions { SKIMMO_LIBRARY_TABLE(HEIF_FUNCTIONS) };
// Each pointer is named as the function and typed by the library's own
// declaration of it, so the compiler checks every call made through it, and
// is looked up by that same name; find_all finds them all, or tells in
// `why` of the first that is missing.
#define SKIMMO_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define SKIMMO_LIBRARY_FIND(name) &&::platform::library_function(library, #name, &name, why)
#define SKIMMO_LIBRARY_TABLE(LIST)                                      \
  LIST(SKIMMO_LIBRARY_POINTER)                                          \
  bool find_all(const ::platform::Library& library, std::string* why) { \
    return true LIST(SKIMMO_LIBRARY_FIND);                              \
  }
