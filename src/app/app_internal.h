#pragma once
// Internals of the start-up subsystem shared by its files and its tests.

#include <cstdint>
#include <string>

namespace app {

inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 0;
inline constexpr const char* kProgramName = "SKIMMO";

// The value option D gives for the text after its letter.
int16_t delay_option_value(const char* text);

// Fields of a command file's image line (already upper-cased): the display
// time from column 16 on, and the name from columns 1 to 14.
int16_t display_seconds(const std::string& line);
std::string image_name(const std::string& line);

// A step of the exit routine, recorded for tests when a trace is on.
enum class ExitStep { driver_shutdown, video_mode, banner, start_directory, report, count_error,
                      free_image, statistics, cursor, close_stream, end };

// The exit routine that fatal_exit runs (installed by boot).
[[noreturn]] void run_exit_routine(ExitCode code);

struct AppState {
  int exit_depth = 0;                 // fatal_exit calls in progress
  void (*exit_trace)(ExitStep) = nullptr;  // tests: told of each step in turn
};
extern AppState appState;

}  // namespace app
