#pragma once
// Where the program's own side files live on the host: the colours
// (SKIMMO.CFG), the display driver (SKIMMO.DRV) and the statistics
// (SKIMMO.STC). One place decides it for every reader and writer.
//
//   SKIMMO_HOME set          all three there
//   an installed copy        SKIMMO.CFG and SKIMMO.DRV in $XDG_CONFIG_HOME/skimmo
//   (../share/skimmo/        (~/.config/skimmo), SKIMMO.STC in $XDG_STATE_HOME/skimmo
//    SKIMMO.CFG exists)      (~/.local/state/skimmo); the shared SKIMMO.CFG holds
//                            the default colours for a user who has none
//   executable's directory   all three beside the executable (a build tree,
//   writable                 a portable copy)
//   otherwise                as an installed copy, without a default

#include <optional>
#include <string>

namespace platform {

enum class SideFile { configuration, driver, statistics };

// What the places are found from.
struct SideFileEnvironment {
  std::string executable;                  // host path of the program file
  std::optional<std::string> skimmo_home;  // SKIMMO_HOME, when set and not empty
  std::string xdg_config_home;             // "" when unset
  std::string xdg_state_home;              // "" when unset
  std::string home;                        // the user's home directory, "" when unknown
  std::string working_directory;           // for a relative SKIMMO_HOME
};

struct SideFilePlaces {
  std::string config_dir;      // host directory of SKIMMO.CFG and SKIMMO.DRV
  std::string state_dir;       // host directory of SKIMMO.STC
  std::string default_config;  // the installed default SKIMMO.CFG, "" when none
  bool create_dirs = false;    // the directories are made when first written
};

// The environment of this process: SKIMMO_HOME, the XDG variables, HOME
// (else the password entry's home) and the working directory.
SideFileEnvironment side_file_environment(const std::string& executable);
// The places the rules above give; looks at the file system (whether the
// executable's directory is writable, whether the shared default exists).
SideFilePlaces find_side_file_places(const SideFileEnvironment& environment);

// The places in force, set once at start; with none set (a fresh machine),
// the working directory at start serves.
struct SideFileState {
  SideFilePlaces places;
};
extern SideFileState side_file_state;
void set_side_file_places(const SideFilePlaces& places);
const SideFilePlaces& side_file_places();
void side_files_reset();

// The file's name ("SKIMMO.CFG"), its host directory and its host path.
const char* side_file_name(SideFile file);
std::string side_file_directory(SideFile file);
std::string side_file_host_path(SideFile file);
// The file's directory as a DOS path without a closing "\" ("C:\home\me"),
// as the program's own directory is held.
std::string side_file_dos_directory(SideFile file);
// Before a side file is written: makes its directory (and those on the way,
// private to the user) when the places ask for it. True when the directory
// exists afterwards.
bool prepare_side_file_directory(SideFile file);

}  // namespace platform
