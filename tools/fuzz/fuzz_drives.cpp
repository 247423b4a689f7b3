// Fuzz target: the SKIMMO_DRIVES drive table, checked, and then walked by
// the drives menu (every drive's free space and current directory).
#include <string>

#include "fuzz_common.h"
#include "menu/menu.h"
#include "platform/platform.h"

namespace {

// The table as the drive layer promises it: letters in order, once each,
// roots absolute without "." or ".." parts or a trailing "/", the current
// drive among them.
void check_table() {
  const auto& drives = platform::dos_state.drives;
  FUZZ_CHECK(!drives.empty());
  bool current_found = false;
  for (size_t i = 0; i < drives.size(); ++i) {
    const platform::DriveEntry& d = drives[i];
    FUZZ_CHECK(d.letter >= 'A' && d.letter <= 'Z');
    if (i > 0) FUZZ_CHECK(drives[i - 1].letter < d.letter);
    FUZZ_CHECK(!d.root.empty() && d.root[0] == '/');
    FUZZ_CHECK(d.root == "/" || d.root.back() != '/');
    FUZZ_CHECK(d.root.find("/./") == std::string::npos && d.root.find("/../") == std::string::npos);
    FUZZ_CHECK(!d.root.ends_with("/.") && !d.root.ends_with("/.."));
    if (d.letter - 'A' == platform::dos_state.current_drive) current_found = true;
    std::string cwd = platform::dos_current_directory(d.letter - 'A');
    FUZZ_CHECK(cwd.size() >= 3 && cwd[0] == d.letter && cwd[1] == ':' && cwd[2] == '\\');
  }
  FUZZ_CHECK(current_found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tree_written = (fuzz::write_picture_tree(), true);
  (void)tree_written;
  std::string text(fuzz::text_of(data, size));
  fuzz::start_input({.script = "Down Down Right Enter Esc",
                     .drives = text,
                     .host_cwd = fuzz::work_dir() + "/Pictures"});
  check_table();
  fuzz::run([] {
    fuzz::start_program();
    menu::drives_menu();
    menu::drives_menu();
  });
  return 0;
}
