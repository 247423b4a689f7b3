#pragma once
// The program-wide option values and start-up paths with their setters, the
// shared path buffer, side-file naming, and the entry to the exit routine:
// what every layer reaches, below all but the virtual PC. The exit routine
// itself is app's, installed at boot.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace settings {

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
  bool turnUpright = true;       // pictures turned upright by their orientation (EXIF, TIFF)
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

// Side-file naming.
void path_base_name(std::string& destination, std::string_view path);
void path_directory(std::string& path);

// The Settings that other subsystems change, each through its setter.
void set_auto_fit(bool on);
void set_color_mode(char mode);
void set_random_mode(bool on);
void set_two_pass_quantize(bool on);
void set_turn_upright(bool on);
// Where the statistics file is kept: the program's directory and the
// file's name in it ("\\" + name).
void set_statistics_file(std::string_view directory, std::string_view name);
// Flushes and closes the log file of the E option, if one is open; errors
// go to standard error again.
void close_error_stream();
// Resets the Settings and the path buffer (the error stream is closed).
void reset_settings();

// The exit routine: restores the screen and the start directory, reports the
// code, saves and shows the statistics, and ends the process. Every layer
// may call it; the routine itself is installed at boot (until then the
// process just ends with the code).
[[noreturn]] void fatal_exit(ExitCode code);
using ExitRoutine = void (*)(ExitCode code);
void install_exit_routine(ExitRoutine routine);

}  // namespace settings
