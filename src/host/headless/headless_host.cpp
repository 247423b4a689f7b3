// The headless host for tests and scripts.
#include "host/headless/headless_host.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host/common/stream_text.h"
#include "host/headless/dump.h"

namespace host {

// Feeds a parsed script to the program as its input, on a virtual clock that moves with clock
// reads, sleeps and scripted waits. poll_input delivers events in order through next_ and decides
// how a run ends once they are used up. Screens are dumped at each input wait and once more at
// finish, numbered by a shared counter. make_headless_host_from_env builds the host from
// environment variables.
HeadlessHost::HeadlessHost(std::vector<ScriptEvent> script, int64_t start_ms, std::string dump_dir,
                           bool copy_streams)
    : script_(std::move(script)),
      clock_ms_(start_ms),
      dump_dir_(std::move(dump_dir)),
      copy_streams_(copy_streams) {
  if (!dump_dir_.empty()) mkdir(dump_dir_.c_str(), 0755);
}

platform::PollResult HeadlessHost::poll_input(platform::InputTarget& target, bool looking_for_key,
                                              bool blocking) {
  // A poll that is not after a key consumes no event, so the script advances only when a key is
  // asked for.
  if (!looking_for_key) return platform::PollResult::ok;
  if (next_ == script_.size()) {
    // A run that only peeks for keys once the script is used up ends too,
    // after a long stretch of virtual time, so that no scripted run hangs.
    if (blocking && !unattended_.empty()) {
      std::fprintf(stderr, "%s\n", unattended_.c_str());
      return platform::PollResult::unattended;
    }
    // The first such poll stamps the time. Each clock_ms() read adds 1 ms, so even a loop that
    // reads the clock without sleeping passes the limit in the end.
    if (exhausted_at_ms_ < 0) exhausted_at_ms_ = clock_ms_;
    bool idle_too_long = clock_ms_ - exhausted_at_ms_ > kIdleLimitMs;
    return blocking || idle_too_long ? platform::PollResult::exhausted : platform::PollResult::ok;
  }
  const ScriptEvent& ev = script_[next_++];
  switch (ev.kind) {
    case ScriptEvent::Kind::key:
      target.key(ev.word);
      break;
    case ScriptEvent::Kind::click:
      target.click(ev.buttons, ev.column, ev.row);
      break;
    case ScriptEvent::Kind::wait:
      // A wait gives the target nothing and returns at once: 500 ms moves the clock from 1000 to
      // 1500.
      clock_ms_ += ev.wait_ms;
      break;
    case ScriptEvent::Kind::interrupt:
      target.interrupt();
      break;
    case ScriptEvent::Kind::close:
      target.close_request();
      break;
    case ScriptEvent::Kind::wheel:
      target.wheel(ev.notch);
      break;
  }
  return platform::PollResult::ok;
}

void HeadlessHost::dump(const platform::ScreenView& view) {
  if (dump_dir_.empty()) return;
  // The index is raised before use, so the first dump is number 1 and a failed dump still uses up
  // its number.
  if (!write_dump(dump_dir_, ++dump_index_, view))
    std::fprintf(stderr, "cannot write screen dump %d in %s\n", dump_index_, dump_dir_.c_str());
}

void HeadlessHost::input_wait_begins(const platform::ScreenView& view) {
  dump(view);
}

void HeadlessHost::console_copy(platform::ConsoleStream stream, std::string_view text) {
  if (!copy_streams_) return;
  std::FILE* f = stream == platform::ConsoleStream::out ? stdout : stderr;
  const std::string plain = stream_text(text);
  std::fwrite(plain.data(), 1, plain.size(), f);
  std::fflush(f);
}

void HeadlessHost::finish(const platform::ScreenView& view, int) {
  // Later calls do nothing, so the final screen is dumped once.
  if (finished_) return;
  finished_ = true;
  dump(view);
}

std::unique_ptr<HeadlessHost> make_headless_host_from_env() {
  std::vector<ScriptEvent> events;
  ScriptError error;
  const char* script = std::getenv("SKIMMO_INPUT");
  if (!parse_script(script ? script : "", &events, &error)) {
    std::fprintf(stderr, "SKIMMO_INPUT: unknown event \"%s\" at position %zu\n",
                 error.token.c_str(), error.position);
    return nullptr;
  }
  int64_t start_ms = static_cast<int64_t>(std::time(nullptr)) * 1000;
  if (const char* clock = std::getenv("SKIMMO_CLOCK")) {
    char* end = nullptr;
    long long seconds = std::strtoll(clock, &end, 10);
    // The first test catches text with no number, the second trailing characters as in "12x"; 0 is
    // accepted.
    if (end == clock || *end != '\0' || seconds < 0) {
      std::fprintf(stderr, "SKIMMO_CLOCK: not a number of seconds: \"%s\"\n", clock);
      return nullptr;
    }
    start_ms = seconds * 1000;
  }
  const char* dump = std::getenv("SKIMMO_DUMP");
  return std::make_unique<HeadlessHost>(std::move(events), start_ms, dump ? dump : "", true);
}

}  // namespace host
