#pragma once
// The process: its end, its standard streams as console output, Ctrl-Break,
// processor faults, the environment and the program's own path.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/host.h"

namespace platform {

// An output stream of the C run-time: standard output, standard error (both
// console output) or a file opened by the program.
struct OutStream {
  enum class Kind { out, err, file };
  Kind kind = Kind::err;
  std::FILE* file = nullptr;  // Kind::file only
};
OutStream* std_out();
OutStream* std_err();
// Opens `host_path` for writing as text (emptied); null on failure.
OutStream* open_out_file(const std::string& host_path);
void stream_write(OutStream* stream, std::string_view text);
// Writes a file or directory name (or other outside text) as data: console
// output shows its glyphs and the host's copy of the stream gets them as
// UTF-8, so none of its bytes rings, moves the cursor or reaches a terminal;
// a log file gets the name as the host spells it.
void stream_write_name(OutStream* stream, std::string_view name);
void stream_printf(OutStream* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void stream_vprintf(OutStream* stream, const char* format, va_list args);
void stream_flush(OutStream* stream);
void stream_close(OutStream* stream);  // standard streams are flushed only

// Writes straight to the process's own standard output, past the console
// (for answers given before any host starts); false when the write failed.
bool write_process_output(std::string_view text);

// The host in force. Every service reaches the host through this.
Host& host();
void attach_host(Host* host);  // not owned

// Ends the process with `status`: the host leaves its last word, then the
// process exits. Tests replace the ending with `exit_hook`, which must not
// return (it throws).
[[noreturn]] void end_process(int status);

// Ctrl-Break: a host interrupt or a signal (see install_interrupt_signals) raises
// it; it is taken at the next platform call once a handler is installed.
using BreakHandler = void (*)();
void set_break_checking(bool every_call);
void install_break_handler(BreakHandler handler);
void raise_break();  // safe in a signal handler
// Called by every platform service; `console_io` for keyboard and console
// calls, which see a break even while checking is not on for every call.
void check_break(bool console_io = false);
void clear_break();
// Routes SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM to
// raise_break and ignores SIGPIPE (once, at start).
void install_interrupt_signals();

// Processor faults (SIGFPE, SIGSEGV, SIGILL) call `handler` on a stack of
// their own. It must end the process: nothing returns to the faulting code
// and nothing is unwound, so no frame under the fault is left half undone
// with its destructors skipped.
using FaultHandler = void (*)();
void install_fault_handlers(FaultHandler handler);

// Device errors: the file layer calls the installed handler with the DOS
// critical-error code, the drive number (0 for A) and whether the device is
// a disk; the answer is 0 Ignore, 1 Retry, 2 Abort.
using DeviceErrorHandler = int (*)(int error_code, int drive, bool is_disk);
void install_device_error_handler(DeviceErrorHandler handler);
int raise_device_error(int error_code, int drive, bool is_disk);

// A point where a test may catch the program in the middle of its work:
// when SKIMMO_STOP_AT names the point, the process stops itself there
// (SIGSTOP), so that the test can look at its files and kill it at that very
// moment. Without the variable it does nothing.
void test_stop_point(const char* name);

// Environment variables; empty when unset.
std::string env(const char* name);

struct ProcessState {
  Host* host = nullptr;
  std::function<void(int)> exit_hook;  // tests: ends a run without exiting
  bool break_every_call = false;
  BreakHandler break_handler = nullptr;
  DeviceErrorHandler device_error_handler = nullptr;
  std::string executable;                // host path of the program file
  void* fault_stack = nullptr;           // the fault handlers' own stack
  FaultHandler fault_handler = nullptr;  // ends the run after a processor fault
  int64_t last_service_ms = 0;           // clock of the last service_host_now_and_then
  int64_t last_interrupt_poll_ms = 0;    // real clock of the last poll_interrupt look at input
};
extern ProcessState process_state;

// The host path of the running executable (the side files' places are
// kept by side_files.h).
void set_program_location(const std::string& executable);

}  // namespace platform
