#pragma once
// Loadable code: shared objects opened from one given directory only, and
// the C functions they export.

#include <string>
#include <string_view>

namespace platform {

struct Plugin;  // an open shared object

// Whether code may be loaded from the host file `path`: the file (a link
// judged by its target) and the directory that holds it, and the link's own
// directory, belong to this user or to root and cannot be written by group
// or others, so nobody else can put code there. Otherwise false, with a
// short reason in `why` ("writable by others").
bool code_place_trusted(const std::string& path, std::string* why = nullptr);

// Opens the shared object `name` in the host directory `host_dir`. The name
// must be a plain file name (no "/" or "\", not "." or ".."); it is matched
// case-insensitively as every name is. Nothing is looked for anywhere else:
// no search path, no current directory. Null when it cannot be opened or
// its place is not trusted (code_place_trusted).
Plugin* plugin_open(const std::string& host_dir, std::string_view name);
// The address of the exported function `name`, null when there is none.
void* plugin_function(Plugin* plugin, const char* name);
void plugin_close(Plugin* plugin);  // null is allowed

}  // namespace platform
