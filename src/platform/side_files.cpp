// The places of the side files, found once at start from the environment
// and the executable's location.
#include "platform/side_files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos_files.h"
#include "platform/dos_internal.h"

namespace platform {

SideFileState side_file_state;

namespace {

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& dir, const char* name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool is_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An XDG base directory: the variable when it holds an absolute path (the
// XDG rules ignore relative ones), else the default below the home.
std::string xdg_directory(const std::string& variable, const std::string& home,
                          const char* below_home) {
  if (!variable.empty() && variable[0] == '/') return variable;
  if (home.empty() || home[0] != '/') return "";
  return joined(home, below_home);
}

std::string getenv_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

SideFileEnvironment side_file_environment(const std::string& executable) {
  SideFileEnvironment environment;
  environment.executable = executable;
  if (std::string home = getenv_or_empty("SKIMMO_HOME"); !home.empty())
    environment.skimmo_home = home;
  environment.xdg_config_home = getenv_or_empty("XDG_CONFIG_HOME");
  environment.xdg_state_home = getenv_or_empty("XDG_STATE_HOME");
  environment.home = getenv_or_empty("HOME");
  if (environment.home.empty())
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
      environment.home = entry->pw_dir;
  char cwd[4096];
  environment.working_directory = getcwd(cwd, sizeof cwd) ? cwd : "/";
  return environment;
}

SideFilePlaces find_side_file_places(const SideFileEnvironment& environment) {
  SideFilePlaces places;
  if (environment.skimmo_home) {
    std::string home = *environment.skimmo_home;
    if (home[0] != '/') home = joined(environment.working_directory, home.c_str());
    places.config_dir = places.state_dir = home;
    return places;
  }
  const std::string program_dir = parent_of(environment.executable);
  // An installed copy is known by the shared files beside its bin directory:
  // it keeps the user's files in the user's own places even when the
  // program's directory could be written (as root, or below the home).
  const std::string shared_default = parent_of(program_dir) + "/share/skimmo/SKIMMO.CFG";
  const bool installed = is_file(shared_default);
  if (!installed && access(program_dir.c_str(), W_OK) == 0) {
    places.config_dir = places.state_dir = program_dir;
    return places;
  }
  places.config_dir = xdg_directory(environment.xdg_config_home, environment.home, ".config");
  places.state_dir = xdg_directory(environment.xdg_state_home, environment.home, ".local/state");
  // Without a home there is no place of the user's: the program's directory
  // is read, and a save there is skipped when it cannot be written.
  places.config_dir = places.config_dir.empty() ? program_dir : joined(places.config_dir, "skimmo");
  places.state_dir = places.state_dir.empty() ? program_dir : joined(places.state_dir, "skimmo");
  places.create_dirs = true;
  if (installed) places.default_config = shared_default;
  return places;
}

void set_side_file_places(const SideFilePlaces& places) {
  side_file_state.places = places;
}
void side_files_reset() {
  side_file_state = {};
}
const SideFilePlaces& side_file_places() {
  return side_file_state.places;
}

const char* side_file_name(SideFile file) {
  switch (file) {
    case SideFile::configuration:
      return "SKIMMO.CFG";
    case SideFile::driver:
      return "SKIMMO.DRV";
    case SideFile::statistics:
      break;
  }
  return "SKIMMO.STC";
}

std::string side_file_directory(SideFile file) {
  const std::string& dir = file == SideFile::statistics ? side_file_state.places.state_dir
                                                        : side_file_state.places.config_dir;
  return dir.empty() ? dos_state.start_host_dir : dir;
}

std::string side_file_host_path(SideFile file) {
  return joined(side_file_directory(file), side_file_name(file));
}

std::string side_file_dos_directory(SideFile file) {
  std::string dos = host_to_dos(side_file_directory(file));
  if (!dos.empty() && dos.back() == '\\') dos.pop_back();
  return dos;
}

bool prepare_side_file_directory(SideFile file) {
  const std::string dir = side_file_directory(file);
  if (!side_file_state.places.create_dirs || is_directory(dir)) return is_directory(dir);
  // Each missing directory on the way, from the top down.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (is_directory(part)) continue;
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return is_directory(dir);
}

}  // namespace platform
