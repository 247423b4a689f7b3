#pragma once
// Start-up and control: the program's entry, the command line and Settings,
// the one exit routine with its handlers, and command-file shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace app {

// The codes of fatal_exit; the values are the exit statuses.
enum class ExitCode : int16_t {
  ok = 0,
  heap_corrupted = 1,
  processor_fault = 2,
  control_break = 3,
  insufficient_memory = 4,
  usage = 7,
  log_file = 8,
  requires_vga = 12,
  command_file = 13,
};

// The program-wide option values and start-up paths.
struct Settings {
  bool autoDeselect = true;                    // clear a selection after its file was shown
  int16_t randomDelayMs = 7700;                // how long each image stays up in random display
  platform::OutStream* errorStream = nullptr;  // error lines: standard error or the log file
  bool showFileInfo = false;     // extension screens and the read-status screen after every image
  uint8_t menuTextMode = 3;      // text mode set on every return to text (64: 50 rows)
  char colorMode = 0;            // colour-mode letter, 0 for the image's own colours
  bool randomMode = false;       // random display
  bool autoFit = true;           // choose the best mode and shrink large images
  bool randomChangeDir = false;  // random display may wander into other directories
  bool twoPassQuantize = false;  // JPEG images quantized in two passes
  std::string startDirectory;    // drive and directory current at start ("C:\...")
  std::string programDirectory;  // the program's directory
  std::string configFileName;    // "\" + program name with CFG
  std::string statsFileName;     // "\" + program name with STC
};
extern Settings settings;

// Shared buffer for full path names, used by several parts in turn. It holds
// any path the host accepts.
extern std::string pathBuffer;

// The error stream in force (standard error until the E option replaces it).
platform::OutStream* error_stream();

// "--help" and "--version" among the arguments (before any "--"): writes
// the usage pages' text or the version to standard output and gives the
// exit status (0, or 1 when the text could not be written); none when
// neither was asked for. Nothing else is started.
std::optional<int> answer_help_or_version(int argc, char** argv);

// What the command line says before any host starts: the arguments that
// look like no option and name nothing ("skimmo: NAME: " and the host's
// message, a line each), and a "-" with a terminal on standard input.
struct OperandCheck {
  int status = 0;        // 0: the run goes on; else the exit status (66)
  std::string messages;  // for standard error
};
inline constexpr int kNoInputStatus = 66;
OperandCheck check_operands_before_start(int argc, char** argv);

// The program entry; never returns in the ordinary way.
int program_entry(int argc, char** argv);
int parse_command_line(int argc, char** argv);
void load_driver_and_statistics();

// Side-file naming.
void path_base_name(std::string& destination, std::string_view path);
void path_directory(std::string& path);

// The Settings that other subsystems change, each through its setter.
void set_auto_fit(bool on);
void set_color_mode(char mode);
void set_random_mode(bool on);
void set_two_pass_quantize(bool on);
// Where the statistics file is kept: the program's directory and the
// file's name in it ("\\" + name).
void set_statistics_file(std::string_view directory, std::string_view name);
// Flushes and closes the log file of the E option, if one is open; errors
// go to standard error again.
void close_error_stream();

// The exit routine: restores the screen and the start directory, reports the
// code, saves and shows the statistics, and ends the process. Every layer
// may call it; the routine itself is installed at boot (until then the
// process just ends with the code).
[[noreturn]] void fatal_exit(ExitCode code);
using ExitRoutine = void (*)(ExitCode code);
void install_exit_routine(ExitRoutine routine);
void install_handlers();
int device_error_prompt(const char* text);

// Runs a command-file show; never returns.
[[noreturn]] void run_command_file(const std::string& name);

// Resets this subsystem's state.
void reset();
// Resets the Settings and the path buffer (the error stream is closed).
void reset_settings();
// Resets the whole program and its machine, in this order: every
// subsystem's state, from the top layer down, the virtual PC with
// `profile`, the DOS drives.
void reset_program(const platform::MachineProfile& profile = {});

// What the program is brought up on.
using BootConfig = platform::BootConfig;
// The one start of every run, test, tool and benchmark: the whole program
// reset on a fresh machine, the DOS drives mapped, the host attached, the
// hooks of the lower layers installed (decode::boot_lower_layers, which
// the decoders' unit tests call alone), then menu's and app's.
void boot(const BootConfig& config);

}  // namespace app
