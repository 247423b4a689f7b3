// What a Linux command line adds to the options: "--help" and "--version",
// answered before anything starts, "--" that ends the options, and the
// files and directories named as operands.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/app_internal.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace app {

namespace {

constexpr const char* kLicenceLine =
    "Copyright (c) 2026 The SKIMMO developers. Free software under the MIT licence; "
    "there is no warranty.\n";

std::string last_part(const std::string& host_path) {
  return host_path.substr(host_path.find_last_of('/') + 1);
}

std::string directory_part(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

}  // namespace

std::optional<int> answer_help_or_version(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || std::strcmp(argv[i], "--") == 0) break;
    std::string text;
    if (std::strcmp(argv[i], "--help") == 0) {
      for (int page = 1; page <= 3; ++page) text += textui::usage_page_text(page);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      char version[32];
      std::snprintf(version, sizeof version, "%s %i.%02i\n", kProgramName, kVersionMajor,
                    kVersionMinor);
      text = std::string(version) + kLicenceLine;
    } else {
      continue;
    }
    return platform::write_process_output(text) ? 0 : 1;
  }
  return std::nullopt;
}

std::optional<platform::HostArgumentPath> command_line_operand(const std::string& typed,
                                                               bool options_ended) {
  if (!options_ended && (typed.empty() || typed[0] == '-' || typed[0] == '*' || typed[0] == '?'))
    return std::nullopt;
  platform::HostArgumentPath path = platform::host_argument_path(typed);
  if (path.kind == platform::HostArgumentPath::Kind::none) return std::nullopt;
  return path;
}

void CommandLineOperands::take(const platform::HostArgumentPath& operand, std::string& start_path) {
  if (operand.kind == platform::HostArgumentPath::Kind::directory) {
    start_path = platform::host_to_dos(operand.path);
    return;
  }
  const std::string dir = directory_part(operand.path);
  const std::string name = last_part(operand.path);
  if (first_directory.empty()) {
    // The menu starts in the first file's directory, as P would, with the
    // bar on that file.
    start_path = platform::host_to_dos(dir);
    first_directory = dir;
    first_name = name;
  }
  // Files beside the first are named as its list names them; others by path.
  files.push_back({menu::image_type_of(name), dir == first_directory ? name : operand.path});
}

void CommandLineOperands::take_standard_input(const std::string& copy) {
  files.push_back({0, copy});
}

OperandCheck check_operands_before_start(int argc, char** argv) {
  OperandCheck check;
  auto report = [&](std::string_view name, const std::string& message) {
    // The name as typed, its control characters shown, not obeyed.
    check.messages += "skimmo: ";
    for (char ch : name)
      check.messages += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
    check.messages += ": " + message + "\n";
    check.status = kNoInputStatus;
  };
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string_view typed = argv[i];
    // The build information is asked for before anything else is looked at.
    if (i == 1 && is_build_code(typed)) return {};
    if (!options_ended && typed == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && typed == "-") {
      if (platform::standard_input_is_terminal())
        report(typed, "standard input is a terminal, not a picture (pipe or redirect one)");
      continue;
    }
    // Looks like an option (or a usage request): the options' own path.
    if (!options_ended && !typed.empty() &&
        (typed[0] == '-' || typed[0] == '/' || typed[0] == '*' || typed[0] == '?'))
      continue;
    if (int error = platform::host_path_error(typed))
      report(typed, platform::system_message(error));
  }
  return check;
}

void CommandLineOperands::hand_to_menu() const {
  if (files.empty()) return;
  menu::StartFiles start;
  start.files = files;
  start.bar_directory = first_directory;
  start.bar_name = first_name;
  menu::set_start_files(std::move(start));
}

}  // namespace app
