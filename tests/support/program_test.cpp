// The unit-test fixture.
#include "support/program_test.h"

#include "host/headless/dump.h"
#include "host/headless/script.h"

namespace skimmo_test {

// Passes everything to the headless host and keeps the console streams.
class ProgramTest::CapturingHost final : public platform::Host {
 public:
  CapturingHost(ProgramTest& test) : test_(test) {}
  // Here and below, host_ is looked up at each call, so script() can put in a new headless host
  // while the program stays attached to this one.
  void present(const platform::ScreenView& v) override { test_.host_->present(v); }
  platform::PollResult poll_input(platform::InputTarget& t, bool looking, bool blocking) override {
    return test_.host_->poll_input(t, looking, blocking);
  }
  int64_t clock_ms() override { return test_.host_->clock_ms(); }
  void sleep_ms(int ms) override { test_.host_->sleep_ms(ms); }
  void input_wait_begins(const platform::ScreenView& v) override {
    test_.host_->input_wait_begins(v);
  }
  void console_copy(platform::ConsoleStream stream, std::string_view text) override {
    (stream == platform::ConsoleStream::out ? test_.out_ : test_.err_).append(text);
    // Called after the append, so a hook that reads out_text() or err_text() finds this piece in
    // it.
    if (test_.output_hook_) test_.output_hook_(text);
  }
  void finish(const platform::ScreenView& v, int status) override {
    test_.host_->finish(v, status);
  }
  void set_title(std::string_view utf8) override { test_.titles_.emplace_back(utf8); }
  bool monitor_settles() const override { return test_.monitor_settles_; }

 private:
  ProgramTest& test_;
};

void ProgramTest::SetUp() {
  machine({});
}

void ProgramTest::TearDown() {
  platform::process_state.exit_hook = nullptr;
  // Detached while capture_ still exists; the fixture's members are destroyed only after TearDown.
  platform::attach_host(nullptr);
  reset_booted();
}

void ProgramTest::machine(const platform::MachineProfile& profile) {
  profile_ = profile;
  out_.clear();
  err_.clear();
  output_hook_ = nullptr;
  monitor_settles_ = true;
  // Creates host_, which must exist before the boot because capture_ passes its calls on to it.
  script("");
  capture_ = std::make_unique<CapturingHost>(*this);
  boot({profile, capture_.get(), "", ""});
  // Throwing unwinds the program's code back to run(), where a real exit would end the whole test
  // binary.
  platform::process_state.exit_hook = [](int status) { throw ProcessEnded{status}; };
}

void ProgramTest::script(std::string_view text, std::string dump_dir) {
  std::vector<host::ScriptEvent> events;
  host::ScriptError error;
  // Marks the test as failed but doesn't return, so a host is made even after a bad script.
  if (!host::parse_script(text, &events, &error))
    ADD_FAILURE() << "bad script event " << error.token << " at " << error.position;
  // Read before host_ is replaced: the new host carries on from the old one's clock, so time
  // doesn't jump back for a running program. The first host starts at a fixed time, which keeps
  // runs repeatable.
  int64_t start = host_ ? host_->clock_ms() : int64_t{1'700'000'000} * 1000;
  host_ =
      std::make_unique<host::HeadlessHost>(std::move(events), start, std::move(dump_dir), false);
}

// Catches only ProcessEnded; other exceptions pass on to the caller.
int ProgramTest::run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProcessEnded& ended) {
    return ended.status;
  }
  return -1;
}

// Glyphs outside ASCII take several bytes, so a byte offset in the result is not a column.
std::string ProgramTest::row_text(int row) const {
  std::string out;
  for (int col = 0; col < 80; ++col)
    platform::append_utf8(out, platform::cp437_to_unicode(platform::console_char_at(col, row)));
  return out;
}

std::string ProgramTest::screen_text() const {
  std::string out;
  for (int row = 0; row < platform::console_rows(); ++row) out += row_text(row) + "\n";
  return out;
}

}  // namespace skimmo_test
