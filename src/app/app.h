#pragma once
// Start-up and control: the program's entry, the command line, the one exit
// routine with its handlers, and command-file shows. The Settings record and
// the exit routine's entry are the settings layer's (settings/settings.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "settings/settings.h"

namespace app {

// "--help" and "--version" among the arguments (before any "--"): writes
// the usage pages' text or the version to standard output and gives the
// exit status (0, or 1 when the text could not be written); none when
// neither was asked for. Nothing else is started.
std::optional<int> answer_help_or_version(int argc, char** argv);

// What the command line says before any host starts: the arguments that
// look like no option and name nothing ("skimmo: NAME: " and the host's
// message, a line each), and a "-" with a terminal on standard input.
struct OperandCheck {
  int status = 0;        // 0: the run goes on; else the exit status (66)
  std::string messages;  // for standard error
};
inline constexpr int kNoInputStatus = 66;
OperandCheck check_operands_before_start(int argc, char** argv);

// The program entry; never returns in the ordinary way.
int program_entry(int argc, char** argv);
int parse_command_line(int argc, char** argv);
void load_driver_and_statistics();

void install_handlers();
int device_error_prompt(const char* text);

// Runs a command-file show; never returns.
[[noreturn]] void run_command_file(const std::string& name);

// Resets this subsystem's state.
void reset();
// Resets the whole program and its machine, in this order: every
// subsystem's state, from the top layer down, the virtual PC with
// `profile`, the DOS drives.
void reset_program(const platform::MachineProfile& profile = {});

// What the program is brought up on.
using BootConfig = platform::BootConfig;
// The one start of every run, test, tool and benchmark: the whole program
// reset on a fresh machine, the DOS drives mapped, the host attached, the
// hooks of the lower layers installed (decode::boot_lower_layers, which
// the decoders' unit tests call alone), then menu's and app's.
void boot(const BootConfig& config);

}  // namespace app
