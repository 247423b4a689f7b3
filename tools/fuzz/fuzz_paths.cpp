// Fuzz target: DOS paths resolved case-blind over a generated tree of names
// that differ only in case, hold dots, blanks, "\" or ":", on three drives
// (one root inside another) and a drive whose root is missing. Each line of
// the input is a path, taken through the mapping, the access test, a find,
// a directory change and an open; no path may lead outside the drives.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/platform.h"

namespace {

void write_tree() {
  fuzz::clear_work_dir();
  for (const char* name :
       {"c/Dir/File.gif", "c/DIR/FILE.GIF", "c/dir/file.GIF", "c/dir/other.bmp",
        "c/Deep/Deeper/x.bmp", "c/Deep/UPPER.JPEG", "c/Deep/lower.jpeg", "c/name with space.jpg",
        "c/back\\slash.gif", "c/C:odd.gif", "c/a.b.c", "c/.hidden", "c/...", "c/NoExt", "e/E.GIF",
        "e/sub/inner.Gif", "e/sub/INNER.gif"})
    fuzz::write_file(name, "GIF89a");
}

bool inside_a_drive(const std::string& host) {
  for (const platform::DriveEntry& d : platform::dos_state.drives) {
    if (host == d.root) return true;
    std::string prefix = d.root == "/" ? "/" : d.root + "/";
    if (host.starts_with(prefix)) return true;
  }
  return false;
}

void check_path(std::string_view path) {
  std::string host = platform::dos_to_host(path);
  if (!host.empty()) {
    FUZZ_CHECK(inside_a_drive(host));
    std::string dos = platform::host_to_dos(host);
    FUZZ_CHECK(dos.size() >= 3 && dos[1] == ':' && dos[2] == '\\');
  }
  if (platform::dos_access(path, 0)) FUZZ_CHECK(!host.empty());

  platform::FindHandle handle;
  platform::FindData found;
  const uint8_t mask = path.empty() ? 0 : static_cast<uint8_t>(path.size() * 0x11);
  int seen = 0;
  for (platform::DosError e = platform::dos_find_first(path, mask, handle, found);
       e == platform::DosError::none && seen < 1000;
       e = platform::dos_find_next(handle, found), ++seen)
    FUZZ_CHECK(!found.name.empty() && found.name.find('/') == std::string::npos);

  if (platform::dos_change_directory(path) == platform::DosError::none) {
    std::string here = platform::dos_to_host(".");
    if (fuzz::tracing())
      std::fprintf(stderr, "changed to \"%.*s\": now %s, \".\" is \"%s\"\n", int(path.size()),
                   path.data(), platform::dos_current_directory().c_str(), here.c_str());
    FUZZ_CHECK(!here.empty() && inside_a_drive(here));
  }
  if (platform::File* file = platform::file_open(path, platform::FileMode::read)) {
    char byte;
    platform::file_read(file, &byte, 1);
    platform::file_close(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tree_written = (write_tree(), true);
  (void)tree_written;
  const std::string& w = fuzz::work_dir();
  fuzz::start_input({.drives = "C=" + w + "/c;D=" + w + "/c/Deep;E=" + w + "/e;F=" + w + "/missing",
                     .host_cwd = w + "/c/dir"});
  std::string_view text = fuzz::text_of(data, size);
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 32) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  fuzz::run([&] {
    for (std::string_view line : lines) check_path(line);
    // The case-blind order is a total order.
    for (size_t i = 1; i < lines.size(); ++i) {
      int ab = platform::dos_name_compare(lines[i - 1], lines[i]);
      FUZZ_CHECK(ab == -platform::dos_name_compare(lines[i], lines[i - 1]));
      FUZZ_CHECK((ab == 0) == (lines[i - 1] == lines[i]));
    }
  });
  return 0;
}
