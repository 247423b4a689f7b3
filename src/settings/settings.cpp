// Settings with their setters, the shared path buffer, side-file naming,
// and the entry to the exit routine.
#include "settings/settings.h"

namespace settings {

// Holds the program's option values, a shared path buffer and the exit routine as globals. The one
// resource among them is errorStream, where null stands for standard error, so error_stream()
// chooses at each call.
Settings settings;
std::string pathBuffer;

namespace {

// The exit routine in force (app's own, installed at boot).
struct ExitEntry {
  ExitRoutine routine = nullptr;
};
ExitEntry exitEntry;

}  // namespace

void set_auto_fit(bool on) {
  settings.autoFit = on;
}
void set_color_mode(char mode) {
  settings.colorMode = mode;
}
void set_random_mode(bool on) {
  settings.randomMode = on;
}
void set_turn_upright(bool on) {
  settings.turnUpright = on;
}
void set_two_pass_quantize(bool on) {
  settings.twoPassQuantize = on;
}

void set_statistics_file(std::string_view directory, std::string_view name) {
  settings.programDirectory = directory;
  settings.statsFileName = name;
}

void close_error_stream() {
  if (!settings.errorStream) return;
  platform::stream_close(settings.errorStream);
  settings.errorStream = nullptr;
}

void reset_settings() {
  // Must come before the assignment, which would drop the pointer to a stream still open.
  close_error_stream();
  settings = {};
  pathBuffer.clear();
}

void install_exit_routine(ExitRoutine routine) {
  exitEntry.routine = routine;
}

void fatal_exit(ExitCode code) {
  if (exitEntry.routine) exitEntry.routine(code);
  // Reached when no routine is installed, or when the routine returns.
  platform::end_process(static_cast<int>(code));
}

platform::OutStream* error_stream() {
  return settings.errorStream ? settings.errorStream : platform::std_err();
}

void path_base_name(std::string& destination, std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  // The separator stays in the result: "C:\PICS\A.GIF" gives "\A.GIF".
  destination.assign(sep == std::string_view::npos ? path : path.substr(sep));
}

void path_directory(std::string& path) {
  // Leaves a bare "C:" alone; "C:\PICS" is cut to "C:", without its separator.
  if (path.size() <= 2) return;
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string::npos) path.erase(sep);
}

}  // namespace settings
