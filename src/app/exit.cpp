// The one way out of the program, and the handlers that lead into it.
#include <cctype>
#include <cstdio>

#include "app/app.h"
#include "app/app_internal.h"
#include "decode/decode.h"
#include "display/display.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "store/store.h"
#include "textui/textui.h"

namespace app {

AppState appState;

namespace {

// Texts of the DOS critical-error codes, by the code's low byte.
// clang-format off
constexpr const char* kDeviceErrors[16] = {
    "write protect",      "unknown unit",     "drive not ready", "unknown command",
    "data error (CRC)",   "bad request",      "seek error",      "unknown media type",
    "sector not found",   "printer out of paper", "write fault", "read fault",
    "general failure",    "reserved",         "reserved",        "invalid disk change"};
// clang-format on

void step(ExitStep s) {
  if (appState.exit_trace) appState.exit_trace(s);
}

const char* exit_message(int code) {
  switch (code) {
    // clang-format off
    case 1: return "Heap corrupted.";
    case 2: return "Processor fault.  Exiting...";
    case 3: return "Control-Break pressed.  Exiting...";
    case 4: return "Insufficient memory.";
    case 12: return "Requires VGA card.";
    case 13: return "Error opening command file.\n";
    default: return nullptr;
      // clang-format on
  }
}

void draw_banner() {
  uint8_t band = static_cast<uint8_t>(textui::color(textui::HIGH_TEXT) - 1);
  for (int16_t row = 0; row <= 3; ++row)
    for (int16_t col = 0; col <= 79; ++col) textui::put_cell(col, row, band, ' ');
  // No heap here: the banner also stands over the end of a run that ran out
  // of memory.
  char title[64];
  std::snprintf(title, sizeof title, "%s Version %i.%02i", kProgramName, kVersionMajor,
                kVersionMinor);
  textui::put_text(30, 1, band, title);
  textui::put_text(19, 2, textui::color(textui::HIGH_TEXT), textui::kMakerNotice);
}

void on_break() {
  fatal_exit(ExitCode::control_break);
}

// A processor fault: the exit routine runs at once, on the fault handler's
// stack, and ends the process from there.
void on_fault() {
  fatal_exit(ExitCode::processor_fault);
}

int on_device_error(int error_code, int drive, bool is_disk) {
  if (!is_disk) {
    device_error_prompt("Device error");
    return 0;  // the operation fails
  }
  char text[128];
  std::snprintf(text, sizeof text, "Error: %s on drive %c  A)bort, R)etry, I)gnore: ",
                kDeviceErrors[error_code & 0x0F], 'A' + drive);
  int answer = device_error_prompt(text);
  // Abort ends the run the way DOS does: through the Ctrl-Break handler.
  if (answer == 2) on_break();
  return answer;
}

}  // namespace

void reset() {
  settings::reset_settings();
  appState = {};
}

int device_error_prompt(const char* text) {
  display::enter_text_mode();
  platform::stream_write(platform::std_err(), text);
  for (;;) {
    char ch = static_cast<char>(input::wait_key() & 0xFF);
    if (ch == 'A' || ch == 'a') return 2;
    if (ch == 'R' || ch == 'r') return 1;
    if (ch == 'I' || ch == 'i') return 0;
  }
}

void install_handlers() {
  platform::set_break_checking(true);
  platform::install_break_handler(on_break);
  platform::install_device_error_handler(on_device_error);
  platform::install_fault_handlers(on_fault);
}

void run_exit_routine(ExitCode exit_code) {
  int code = static_cast<int>(exit_code);
  // A break or fault while the routine itself runs ends the process at once.
  if (++appState.exit_depth > 3) platform::end_process(code);
  for (;;) {
    if (code == 0 && display::displayState.driverLoaded) {
      step(ExitStep::driver_shutdown);
      if (display::displayOps.shutdown) display::displayOps.shutdown();
      display::release_display_driver();
    }
    step(ExitStep::video_mode);
    platform::bios_set_video_mode(display::displayState.restoreVideoMode);
    if (code != 7) {
      step(ExitStep::banner);
      draw_banner();
    }
    step(ExitStep::start_directory);
    const std::string& start = settings.startDirectory;
    if (start.find(':') != std::string::npos)
      platform::dos_set_current_drive(platform::upper_case(start[0]) - 'A');
    if (!start.empty()) platform::dos_change_directory(start);
    platform::console_goto(1, 7);
    step(ExitStep::report);
    bool count = true;
    if (code == 7) {
      code = 0;
      if (textui::show_usage() == 1) continue;  // ESC: the normal end, banner and all
      count = false;                            // read to the end: the last page stays
    } else if (code != 0) {
      if (const char* message = exit_message(code))
        platform::stream_write(error_stream(), message);
      else
        platform::stream_printf(error_stream(), "Undefined Error:  %i", code);
    }
    if (count) {
      step(ExitStep::count_error);
      if (code != 0) {
        textui::count_fatal_exit();
        platform::console_goto(1, 9);
      } else {
        platform::console_goto(1, 7);
      }
    }
    break;
  }
  step(ExitStep::free_image);
  decode::free_image_buffers();
  // The store goes too, so that no swap file outlives the run, and the
  // copy of standard input.
  store::store_release();
  delete_standard_input_copy();
  step(ExitStep::statistics);
  textui::show_statistics();
  step(ExitStep::cursor);
  platform::console_set_cursor(platform::CursorShape::underline);
  step(ExitStep::close_stream);
  platform::stream_flush(error_stream());
  close_error_stream();
  step(ExitStep::end);
  platform::end_process(code);
}

}  // namespace app
