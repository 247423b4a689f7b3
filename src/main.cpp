// SKIMMO: the executable wires a host to the virtual PC and runs the program.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "host/select.h"
#include "platform/platform.h"

namespace {

std::string executable_path(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return argv0 ? argv0 : "skimmo";
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before a host, a window or a side file is touched.
  if (std::optional<int> status = app::answer_help_or_version(argc, argv)) {
    if (*status != 0) std::fprintf(stderr, "skimmo: standard output could not be written\n");
    return *status;
  }
  // Names that exist nowhere, and a terminal given as a picture, end the
  // run before any host starts.
  if (app::OperandCheck check = app::check_operands_before_start(argc, argv); check.status != 0) {
    std::fputs(check.messages.c_str(), stderr);
    return check.status;
  }
  std::string profile_error;
  platform::MachineProfile profile =
      platform::parse_machine_profile(platform::env("SKIMMO_MACHINE"), &profile_error);
  if (!profile_error.empty()) {
    std::fprintf(stderr, "SKIMMO_MACHINE: unknown or malformed settings: %s\n",
                 profile_error.c_str());
    return 2;
  }
  std::string host_error;
  auto host = host::select_host(&host_error);
  if (!host) {
    if (!host_error.empty()) std::fprintf(stderr, "%s\n", host_error.c_str());
    return 2;
  }

  std::string exe = executable_path(argc > 0 ? argv[0] : nullptr);
  platform::set_program_location(exe);
  app::boot({profile, host.get(), platform::env("SKIMMO_DRIVES"), ""});
  // After the boot, which gives every service a fresh start.
  platform::set_side_file_places(
      platform::find_side_file_places(platform::side_file_environment(exe)));
  platform::install_interrupt_signals();
  // SKIMMO_ORIENTATION=0 shows pictures as their files store them.
  if (platform::env("SKIMMO_ORIENTATION") == "0") settings::set_turn_upright(false);

  // Argument 0 is the program's own path as DOS sees it.
  std::string program = platform::dos_program_path();
  std::vector<char*> args(argv, argv + argc);
  if (args.empty()) args.push_back(nullptr);
  args[0] = program.data();
  args.push_back(nullptr);
  return app::program_entry(argc > 0 ? argc : 1, args.data());
}
