// The process: its end, console streams, Ctrl-Break, faults, environment.
#include "platform/process.h"

#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace platform {

ProcessState process_state;

namespace {

OutStream stdout_stream{OutStream::Kind::out, nullptr};
OutStream stderr_stream{OutStream::Kind::err, nullptr};
volatile std::sig_atomic_t break_flag = 0;

// A host that shows nothing and answers with a real clock; in force until a
// real host is attached, so that services never reach a null host.
class NullHost final : public Host {
 public:
  void present(const ScreenView&) override {}
  PollResult poll_input(InputTarget&, bool, bool blocking) override {
    return blocking ? PollResult::exhausted : PollResult::ok;
  }
  int64_t clock_ms() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
  }
  void sleep_ms(int ms) override {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
  }
};
NullHost null_host;

void on_interrupt_signal(int) {
  break_flag = 1;
}
// The installed handler ends the process; without one the fault takes its
// default course.
void on_fault_signal(int sig) {
  if (process_state.fault_handler) process_state.fault_handler();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

OutStream* std_out() {
  return &stdout_stream;
}
OutStream* std_err() {
  return &stderr_stream;
}

OutStream* open_out_file(const std::string& host_path) {
  std::FILE* file = std::fopen(host_path.c_str(), "w");
  if (!file) return nullptr;
  return new OutStream{OutStream::Kind::file, file};
}

void stream_write(OutStream* stream, std::string_view text) {
  if (!stream || text.empty()) return;
  if (stream->kind == OutStream::Kind::file) {
    std::fwrite(text.data(), 1, text.size(), stream->file);
    return;
  }
  console_tty_write(text);
  host().console_copy(
      stream->kind == OutStream::Kind::out ? ConsoleStream::out : ConsoleStream::err, text);
  // A message is seen at once, also when slow work follows it ("Loading file names...").
  host().present(screen_view());
}

void stream_write_name(OutStream* stream, std::string_view name) {
  if (!stream || name.empty()) return;
  if (stream->kind == OutStream::Kind::file) {
    std::fwrite(name.data(), 1, name.size(), stream->file);
    return;
  }
  std::string cells = name_to_cp437(name);
  console_tty_write_glyphs(cells);
  host().console_copy(
      stream->kind == OutStream::Kind::out ? ConsoleStream::out : ConsoleStream::err,
      cp437_glyphs_to_utf8(cells));
  host().present(screen_view());
}

void stream_vprintf(OutStream* stream, const char* format, va_list args) {
  stream_write(stream, vformat(format, args));
}

void stream_printf(OutStream* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  stream_vprintf(stream, format, args);
  va_end(args);
}

void stream_flush(OutStream* stream) {
  if (stream && stream->kind == OutStream::Kind::file) std::fflush(stream->file);
}

void stream_close(OutStream* stream) {
  if (!stream) return;
  if (stream->kind != OutStream::Kind::file) return;
  std::fclose(stream->file);
  delete stream;
}

bool write_process_output(std::string_view text) {
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && written == text.size() && !std::ferror(stdout);
}

Host& host() {
  return process_state.host ? *process_state.host : null_host;
}
void attach_host(Host* h) {
  process_state.host = h;
}

void end_process(int status) {
  host().finish(screen_view(), status);
  if (process_state.exit_hook) process_state.exit_hook(status);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

void set_break_checking(bool every_call) {
  process_state.break_every_call = every_call;
}
void install_break_handler(BreakHandler handler) {
  process_state.break_handler = handler;
}
void raise_break() {
  break_flag = 1;
}
void clear_break() {
  break_flag = 0;
}

void check_break(bool console_io) {
  if (!break_flag || !process_state.break_handler) return;
  if (!console_io && !process_state.break_every_call) return;
  break_flag = 0;
  process_state.break_handler();
}

void install_interrupt_signals() {
  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  // Every signal that would end the process otherwise goes through the exit
  // routine, as Ctrl-Break does.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
    sigaction(sig, &action, nullptr);
  // A write to a closed stream fails instead of ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void install_fault_handlers(FaultHandler handler) {
  process_state.fault_handler = handler;
  // A stack of its own, so that a fault from a runaway recursion can still be
  // handled; the whole exit routine runs on it.
  if (!process_state.fault_stack) {
    stack_t stack{};
    stack.ss_size = 256 * 1024;
    stack.ss_sp = std::malloc(stack.ss_size);
    if (stack.ss_sp && sigaltstack(&stack, nullptr) == 0) process_state.fault_stack = stack.ss_sp;
  }
  struct sigaction action {};
  action.sa_handler = on_fault_signal;
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGFPE, SIGSEGV, SIGILL}) sigaction(sig, &action, nullptr);
}

void install_device_error_handler(DeviceErrorHandler handler) {
  process_state.device_error_handler = handler;
}

int raise_device_error(int error_code, int drive, bool is_disk) {
  // Without a handler the operation fails, as Ignore would.
  if (!process_state.device_error_handler) return 0;
  return process_state.device_error_handler(error_code, drive, is_disk);
}

void test_stop_point(const char* name) {
  const char* wanted = std::getenv("SKIMMO_STOP_AT");
  if (wanted && std::string_view(wanted) == name) raise(SIGSTOP);
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void set_program_location(const std::string& executable) {
  process_state.executable = executable;
}

}  // namespace platform
