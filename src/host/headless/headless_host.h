#pragma once
// The headless host: no screen, a virtual clock, input from a script, and
// screen dumps at every wait for input.

#include <memory>
#include <string>
#include <vector>

#include "host/headless/script.h"
#include "platform/host.h"

namespace host {

class HeadlessHost final : public platform::Host {
 public:
  // `start_ms`: the virtual clock's start; `dump_dir` empty for no dumps.
  HeadlessHost(std::vector<ScriptEvent> script, int64_t start_ms, std::string dump_dir,
               bool copy_streams);

  void present(const platform::ScreenView&) override {}
  platform::PollResult poll_input(platform::InputTarget& target, bool looking_for_key,
                                  bool blocking) override;
  int64_t clock_ms() override { return clock_ms_++; }
  void sleep_ms(int ms) override { clock_ms_ += ms > 0 ? ms : 0; }
  void input_wait_begins(const platform::ScreenView& view) override;
  void console_copy(platform::ConsoleStream stream, std::string_view text) override;
  void finish(const platform::ScreenView& view, int status) override;

  size_t events_left() const { return script_.size() - next_; }
  // No script and nobody to type: the first wait for a key writes `why` on
  // standard error and ends the run, instead of the exhausted script's 124.
  void set_unattended(std::string why) { unattended_ = std::move(why); }

 private:
  void dump(const platform::ScreenView& view);

  static constexpr int64_t kIdleLimitMs = 10 * 60 * 1000;  // virtual time without input

  std::vector<ScriptEvent> script_;
  int64_t exhausted_at_ms_ = -1;
  size_t next_ = 0;
  int64_t clock_ms_ = 0;
  std::string dump_dir_;
  int dump_index_ = 0;
  bool copy_streams_ = false;
  bool finished_ = false;
  std::string unattended_;  // empty: a script (maybe empty) was given
};

// The headless host as the environment configures it (SKIMMO_INPUT,
// SKIMMO_DUMP, SKIMMO_CLOCK). An unknown script event is reported on
// standard error with its name and position, and null is returned.
std::unique_ptr<HeadlessHost> make_headless_host_from_env();

}  // namespace host
