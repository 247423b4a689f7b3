#pragma once
// Internals of the start-up subsystem shared by its files and its tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A first argument that asks for the build information.
bool is_build_code(std::string_view arg);

// Gives up on standard input after this long without a byte.
inline constexpr int kStandardInputIdleMs = 60'000;
// Standard input copied to a file of the swap place for the "-" operand:
// its DOS path, or none (with a message on the error stream) when no copy
// could be made. One copy serves every "-"; the exit routine deletes it.
// Input that stays silent for `idle_limit_ms` ends the copy there.
std::optional<std::string> standard_input_copy(int idle_limit_ms);
// Deletes the copy of standard input, if one was made (the exit routine).
void delete_standard_input_copy();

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
  std::string first_name;                     // its name there
  // A directory becomes the start path, as P does; the first file makes its
  // directory the start path, and every file joins the files to view.
  void take(const platform::HostArgumentPath& operand, std::string& start_path);
  // The copy of standard input (a DOS path): viewed in its turn, leaving
  // the start path as it is.
  void take_standard_input(const std::string& copy);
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
  int exit_depth = 0;                           // fatal_exit calls in progress
  std::string standardInputCopy;                // DOS path of standard input's copy, "" for none
  platform::File* standardInputFile = nullptr;  // the copy, held open until it is deleted
  void (*exit_trace)(ExitStep) = nullptr;       // tests: told of each step in turn
};
extern AppState appState;

}  // namespace app
