#pragma once
// Internals of the start-up subsystem shared by its files and its tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/dos_files.h"
#include "settings/settings.h"

namespace app {

// The settings layer's names that app, their owner, uses throughout.
using settings::close_error_stream;
using settings::error_stream;
using settings::ExitCode;
using settings::fatal_exit;
using settings::path_base_name;
using settings::path_directory;
using settings::pathBuffer;
using settings::settings;

inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 0;
inline constexpr const char* kProgramName = "SKIMMO";

// The value option D gives for the text after its letter.
int16_t delay_option_value(const char* text);

// Fields of a command file's image line (already upper-cased): the display
// time from column 16 on, and the name from columns 1 to 14.
int16_t display_seconds(const std::string& line);
std::string image_name(const std::string& line);

// An argument that is an operand: after "--", one that names an existing
// host path; before it, one that does and does not begin with "-", "*" or
// "?" (those are options, whatever a file of that name).
std::optional<platform::HostArgumentPath> command_line_operand(const std::string& typed,
                                                               bool options_ended);

// The operands of a command line as they are read.
struct CommandLineOperands {
  std::vector<menu::StartFiles::File> files;  // the file operands in order
  std::string first_directory;                // host directory of the first file
  // A directory becomes the start path, as P does; the first file makes its
  // directory the start path, and every file joins the files to view.
  void take(const platform::HostArgumentPath& operand, std::string& start_path);
  // The files, for the file menu to view when it first starts.
  void hand_to_menu() const;
};

// A step of the exit routine, recorded for tests when a trace is on.
enum class ExitStep {
  driver_shutdown,
  video_mode,
  banner,
  start_directory,
  report,
  count_error,
  free_image,
  statistics,
  cursor,
  close_stream,
  end
};

// The exit routine that fatal_exit runs (installed by boot).
[[noreturn]] void run_exit_routine(ExitCode code);

struct AppState {
  int exit_depth = 0;                      // fatal_exit calls in progress
  void (*exit_trace)(ExitStep) = nullptr;  // tests: told of each step in turn
};
extern AppState appState;

}  // namespace app
