#pragma once
// The fixture of unit tests: a fresh program on a fresh virtual PC, shown
// through a headless host whose input script the test sets.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace skimmo_test {

// How a test binary brings the program up and resets it: the whole program
// (boot_program.cpp, app::boot), or the layers up to the decoders
// (boot_lower_layers.cpp) for the decoders' tests, which link no more.
// Each binary links one of the two.
void boot(const platform::BootConfig& config);
void reset_booted(const platform::MachineProfile& profile = {});

// Thrown by the test's ending of the process.
struct ProcessEnded {
  int status;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Restarts the machine with this profile (the program state is reset too).
  void machine(const platform::MachineProfile& profile);
  // Replaces the input script; events are parsed as SKIMMO_INPUT's.
  void script(std::string_view text, std::string dump_dir = "");
  // Runs `body`; the status the process ended with, or -1 when it returned.
  int run(const std::function<void()>& body);

  // The text screen: one row as UTF-8 glyphs, a cell's character and attribute.
  std::string row_text(int row) const;
  std::string screen_text() const;
  uint8_t char_at(int column, int row) const { return platform::console_char_at(column, row); }
  uint8_t attr_at(int column, int row) const { return platform::console_attr_at(column, row); }
  // Everything written to standard output and standard error so far.
  const std::string& out_text() const { return out_; }
  const std::string& err_text() const { return err_; }
  // Every title the host was given, in order.
  const std::vector<std::string>& titles() const { return titles_; }

  host::HeadlessHost& headless() { return *host_; }
  // Called with each piece of console output as it is written (after it is
  // kept), so a test can act at a given moment of a run.
  void on_console_output(std::function<void(std::string_view)> hook) {
    output_hook_ = std::move(hook);
  }
  // Whether the host waits for a monitor to settle after a mode change, as
  // the headless host does (the default), or shows a new mode at once, as
  // the window and terminal hosts do.
  void monitor_settles(bool settles) { monitor_settles_ = settles; }

 private:
  class CapturingHost;
  std::unique_ptr<host::HeadlessHost> host_;
  std::unique_ptr<platform::Host> capture_;
  std::string out_, err_;
  std::vector<std::string> titles_;
  std::function<void(std::string_view)> output_hook_;
  bool monitor_settles_ = true;
  platform::MachineProfile profile_;
};

}  // namespace skimmo_test
