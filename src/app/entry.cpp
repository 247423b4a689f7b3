// The program entry: the build-information check, the start-up order and
// the command line.
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/app_internal.h"
#include "display/display.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "store/store.h"
#include "textui/textui.h"

namespace app {

namespace {

// The build information is asked for with a 7-character first argument that,
// XOR-ed with this byte, equals one of two codes. The codes and the message
// are kept only in that scrambled form.
constexpr uint8_t kScramble = 0x5A;
// clang-format off
constexpr std::array<std::array<uint8_t, 7>, 2> kBuildCodes = {{
    {0x09, 0x11, 0x17, 0x13, 0x14, 0x1C, 0x15},
    {0x29, 0x31, 0x33, 0x37, 0x37, 0x35, 0x6D},
}};
constexpr std::array<uint8_t, 21> kBuildMessage = {
    0x18, 0x2F, 0x33, 0x36, 0x2E, 0x7A, 0x38, 0x23, 0x7A, 0x09, 0x11,
    0x13, 0x17, 0x17, 0x15, 0x7A, 0x2E, 0x3F, 0x3B, 0x37, 0x74};
// clang-format on
constexpr const char* kBuildLine = "\nA fast viewer for GIF, BMP and JPEG images.";

std::string file_name_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

bool is_build_code(std::string_view arg) {
  if (arg.size() != 7) return false;
  for (const auto& code : kBuildCodes) {
    bool same = true;
    for (size_t i = 0; i < 7; ++i)
      same = same && static_cast<uint8_t>(static_cast<uint8_t>(arg[i]) ^ kScramble) == code[i];
    if (same) return true;
  }
  return false;
}

namespace {

bool matches_build_code(char* arg) {
  if (std::strlen(arg) != 7) return false;
  for (int i = 0; i < 7; ++i) arg[i] = static_cast<char>(arg[i] ^ kScramble);
  for (const auto& code : kBuildCodes)
    if (std::memcmp(arg, code.data(), 7) == 0) return true;
  for (int i = 0; i < 7; ++i) arg[i] = static_cast<char>(arg[i] ^ kScramble);
  return false;
}

[[noreturn]] void print_build_information() {
  platform::OutStream* out = platform::std_out();
  platform::stream_printf(out, "\nTime:  %s\nDate:  %s\nFile:  %s\n", __TIME__, __DATE__,
                          file_name_of(__FILE__).c_str());
  for (uint8_t ch : kBuildMessage) platform::stream_printf(out, "%c", ch ^ kScramble);
  platform::stream_write(out, kBuildLine);
  platform::stream_printf(out, "\nSource Version:    %i.%02i\n", kVersionMajor, kVersionMinor);
  platform::stream_printf(out, "Memory available:  %ld bytes\n\n",
                          static_cast<long>(platform::heap_free_bytes()));
  store::store_init();
  platform::stream_printf(out, "XMS available:  %ld kbytes\n",
                          static_cast<long>(store::xms_available_kb()));
  platform::stream_printf(out, "EMS available:  %ld kbytes\n",
                          static_cast<long>(store::ems_available_kb()));
  platform::stream_printf(out, "VMS available:  %ld kbytes\n",
                          static_cast<long>(store::swap_available_kb()));
  platform::end_process(0);
}

// The number of option D: decimal, held in 16 bits; below 1000 gives 7700.
int16_t parse_delay(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  auto held =
      static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFF));
  return held < 1000 ? int16_t{7700} : held;
}

}  // namespace

int16_t delay_option_value(const char* text) {
  return parse_delay(text);
}

void load_driver_and_statistics() {
  if (display::load_display_driver() == 0) {
    textui::load_statistics();
    return;
  }
  if (platform::bios_display_combination() == 0x1A) {
    textui::load_statistics();
    display::ModeTable[0] = {1, 0x0013, 0x0000, 320, 200, "320 x 200 x 256  "};
    return;
  }
  fatal_exit(ExitCode::requires_vga);
}

int parse_command_line(int argc, char** argv) {
  settings.startDirectory = platform::dos_current_directory();
  std::string startPath = settings.startDirectory;
  settings.programDirectory = argv[0] ? argv[0] : "";
  path_base_name(settings.configFileName, settings.programDirectory);
  settings.statsFileName = settings.configFileName;
  auto replace_extension = [](std::string& name, const char* ext) {
    name.replace(name.size() >= 3 ? name.size() - 3 : 0, 3, ext);
  };
  replace_extension(settings.configFileName, "CFG");
  replace_extension(settings.statsFileName, "STC");
  pathBuffer = settings.programDirectory;
  path_directory(pathBuffer);
  pathBuffer += settings.configFileName;
  // An installed copy whose user has no colours of their own reads the
  // shared default; pathBuffer keeps the user's path, beside which the
  // display driver is looked for.
  // When neither can be read, the message names the user's.
  const std::string shared = platform::host_to_dos(platform::side_file_places().default_config);
  const bool use_shared = !platform::side_file_places().default_config.empty() &&
                          !platform::dos_access(pathBuffer, 0) && platform::dos_access(shared, 4);
  textui::load_configuration(use_shared ? shared : pathBuffer);
  path_directory(settings.programDirectory);

  CommandLineOperands operands;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    // Letters are matched without regard to case; the values of C, E and P
    // keep the spelling the user typed, for the host's file names.
    std::string typed = argv[i];
    if (!options_ended && typed == "--") {
      options_ended = true;
      continue;
    }
    // "-": the picture on standard input.
    if (!options_ended && typed == "-") {
      if (std::optional<std::string> copy = standard_input_copy(kStandardInputIdleMs))
        operands.take_standard_input(*copy);
      continue;
    }
    // A file or directory that exists is an operand (see command_line_operand).
    if (std::optional<platform::HostArgumentPath> operand =
            command_line_operand(typed, options_ended)) {
      operands.take(*operand, startPath);
      continue;
    }
    std::string upper = platform::upper_cased(typed);
    char letter = 0;
    // After "--" every argument is an operand: one that names nothing is
    // reported as any other argument that is no option.
    if (!options_ended && (upper[0] == '-' || upper[0] == '/')) {
      letter = upper[1];
    } else if (!options_ended && (upper[0] == '*' || upper[0] == '?')) {
      letter = upper[0];
    } else {
      platform::stream_write(error_stream(), "Invalid option:  ");
      platform::stream_write_name(error_stream(), upper);
      platform::stream_write(error_stream(), "\n");
      platform::delay_ms(700);
      continue;
    }
    std::string value = typed.size() > 2 ? typed.substr(2) : "";
    switch (letter) {
      case 'A':
        settings.autoDeselect = false;
        break;
      case 'C':
        run_command_file(value);
      case 'D':
        settings.randomDelayMs = parse_delay(value.c_str());
        break;
      case 'E': {
        platform::OutStream* log = platform::open_out_file(platform::dos_to_host(value));
        if (!log) fatal_exit(ExitCode::log_file);
        if (settings.errorStream) platform::stream_close(settings.errorStream);
        settings.errorStream = log;
        break;
      }
      case 'I':
        settings.showFileInfo = true;
        break;
      case 'K':
        break;
      case 'L':
        settings.menuTextMode = 64;
        break;
      case 'M':
        settings.colorMode = upper.size() > 2 ? upper[2] : 0;
        break;
      case 'P':
        startPath = value;
        break;
      case 'R':
        settings.randomMode = true;
        break;
      case 'S':
        settings.autoFit = false;
        break;
      case 'T':
        settings.randomChangeDir = true;
        break;
      case 'V':
        display::list_modes();
      default:
        fatal_exit(ExitCode::usage);
    }
  }
  operands.hand_to_menu();
  load_driver_and_statistics();
  return menu::browse_directories(startPath);
}

int program_entry(int argc, char** argv) {
  if (argc > 1 && argv[1] && matches_build_code(argv[1])) print_build_information();
  display::video_startup();
  store::store_init();
  install_handlers();
  parse_command_line(argc, argv);
  fatal_exit(ExitCode::ok);
}

}  // namespace app
