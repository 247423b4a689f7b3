// The file list of the current directory: the scan passes that count and
// fill it, the prefix search, the names as list cells, and the browse loop
// that the start-up hands control to.
#include <algorithm>
#include <array>
#include <cctype>
#include <new>

#include "menu/menu.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace menu {

FileListState files;
StartFiles startFiles;

namespace {

// One pass of the scan: the extension of its files ("*" for the directories'
// pass), its attribute mask and the type it gives.
struct ScanPass {
  std::string_view extension;
  uint8_t mask;
  FileTypeFlags type;
};
// A pass for each image format in the table's order (files of its list
// extension, read-only ones included), then the directories.
constexpr std::array<ScanPass, image::kFormatCount + 1> scan_passes() {
  std::array<ScanPass, image::kFormatCount + 1> passes{};
  for (size_t i = 0; i < image::kFormatCount; ++i)
    passes[i] = {image::list_extension(image::kImageFormats[i]), 0x01,
                 flags::kind(image::kImageFormats[i].kind)};
  passes[image::kFormatCount] = {"*", 0x10, flags::kDirectory};
  return passes;
}
constexpr auto kScanPasses = scan_passes();

constexpr int kCellWidth = 14;
// A longer name shows its first characters, "~" and its last ones.
constexpr size_t kCellHead = 4;
constexpr size_t kCellTail = 9;
static_assert(kCellHead + 1 + kCellTail == kCellWidth);

// Runs the scan passes over the current directory; `take` gets each entry
// (its name may be moved from). Only names and types are asked for: the
// list needs no sizes.
template <class Take>
void scan_directory(Take take) {
  for (const ScanPass& pass : kScanPasses) {
    platform::FindHandle handle;
    platform::FindData found;
    const std::string pattern = "*." + std::string(pass.extension);
    for (auto e = platform::dos_find_first(pattern, pass.mask, handle, found,
                                           platform::FindDetail::names);
         e == platform::DosError::none; e = platform::dos_find_next(handle, found)) {
      if (pass.type == flags::kDirectory && (found.attributes != 0x10 || found.name == "."))
        continue;
      if (!take(found.name, pass.type)) return;
    }
  }
}

constexpr auto fold = platform::upper_case;

void heap_check_or_exit() {
  if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
}

// Changes to the start path; on failure says so and tries its directory.
void enter_start_path(const std::string& start_path) {
  if (start_path.size() >= 2 && start_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(start_path[0])))
    platform::dos_set_current_drive(platform::upper_case(start_path[0]) - 'A');
  if (platform::dos_change_directory(start_path) == platform::DosError::none) return;
  platform::OutStream* errors = settings::error_stream();
  platform::stream_write(errors, "Error changing to directory:  ");
  platform::stream_write_name(errors, start_path);
  platform::stream_write(errors, "\n");
  std::string shorter = start_path;
  settings::path_directory(shorter);
  // A path whose only separator leads it names the root.
  if (shorter.empty() && !start_path.empty() && (start_path[0] == '\\' || start_path[0] == '/'))
    shorter = start_path.substr(0, 1);
  platform::stream_write(errors, "Trying:  ");
  platform::stream_write_name(errors, shorter);
  platform::stream_write(errors, "\n");
  if (platform::dos_change_directory(shorter) != platform::DosError::none) {
    platform::stream_write(errors, "Error changing to directory:  ");
    platform::stream_write_name(errors, shorter);
    platform::stream_write(errors, "\n");
  }
  platform::delay_ms(500);
}

// Sorts the first `filled` entries by name: the runs that each scan pass
// gave, each in name order, are merged, so the directory's names are
// ordered once, where they are read.
void sort_by_name(std::vector<FileEntry>& list, size_t filled, std::vector<size_t> runs) {
  auto by_name = [](const FileEntry& a, const FileEntry& b) {
    return platform::dos_name_compare(a.name, b.name) < 0;
  };
  const auto first = list.begin();
  runs.push_back(filled);
  for (size_t r = 0; r + 1 < runs.size(); ++r)
    if (!std::is_sorted(first + long(runs[r]), first + long(runs[r + 1]), by_name)) {
      // A directory that changed between the passes: order it all.
      std::sort(first, first + long(filled), by_name);
      return;
    }
  // Merge neighbouring runs pairwise until one is left.
  while (runs.size() > 2) {
    std::vector<size_t> merged;
    for (size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(first + long(runs[r]), first + long(runs[r + 1]),
                         first + long(runs[r + 2]), by_name);
      merged.push_back(runs[r]);
    }
    if (runs.size() % 2 == 0) merged.push_back(runs[runs.size() - 2]);
    merged.push_back(runs.back());
    runs = std::move(merged);
  }
}

}  // namespace

std::string list_cell_name(std::string_view host_name) {
  std::string cells = platform::name_to_cp437(host_name);
  if (cells.size() <= static_cast<size_t>(kCellWidth)) return cells;
  // Names differ most at their ends (counters, times), so the end is kept.
  return cells.substr(0, kCellHead) + "~" + cells.substr(cells.size() - kCellTail);
}

FileTypeFlags image_type_of(std::string_view name) {
  for (const ScanPass& pass : kScanPasses)
    if (pass.type != flags::kDirectory &&
        platform::dos_name_matches("*." + std::string(pass.extension), name))
      return pass.type;
  return 0;
}

void set_start_files(StartFiles start) {
  startFiles = std::move(start);
  startFiles.pending = true;
}

int count_files() {
  int count = 0;
  scan_directory([&](std::string&, FileTypeFlags) {
    ++count;
    return true;
  });
  return count;
}

void fill_file_list(int count) {
  std::vector<FileEntry>& list = files.file_list;
  size_t filled = 0;
  // Where each pass's entries begin: every pass comes in name order already.
  std::vector<size_t> runs;
  FileTypeFlags last_type = 0;
  scan_directory([&](std::string& name, FileTypeFlags type) {
    if (filled >= static_cast<size_t>(count)) return false;
    if (runs.empty() || type != last_type) runs.push_back(filled);
    last_type = type;
    list[filled].name = std::move(name);
    list[filled].flags = type;
    ++filled;
    return true;
  });
  // Every list is sorted, whatever its size.
  sort_by_name(list, filled, runs);
  heap_check_or_exit();
}

void load_file_list(int count) {
  try {
    files.file_list.assign(static_cast<size_t>(count), FileEntry{});
  } catch (const std::bad_alloc&) {
    platform::dos_keep_listing(false);
    settings::fatal_exit(settings::ExitCode::insufficient_memory);
  }
  files.file_count = count;
  fill_file_list(count);
}

int find_by_prefix(int count, std::string_view text) {
  // Keys carry code page 437 bytes: names are compared as the list shows them.
  for (int i = 0; i < count; ++i) {
    const std::string name = platform::name_to_cp437(files.file_list[static_cast<size_t>(i)].name);
    if (name.size() < text.size()) continue;
    bool same = true;
    for (size_t k = 0; k < text.size() && same; ++k) same = fold(name[k]) == fold(text[k]);
    if (same) return i;
  }
  return -1;
}

int browse_directories(const std::string& start_path) {
  random_seed(static_cast<uint32_t>(textui::statistics.session_start & 0x7FFF));
  enter_start_path(start_path);
  for (;;) {
    heap_check_or_exit();
    if (!settings::settings.randomMode) {
      platform::console_clear();
      platform::stream_write(platform::std_out(), "Loading file names...\n");
    }
    // Both passes see one reading of the directory.
    platform::dos_keep_listing(true);
    int count = count_files();
    if (count == 0) {
      platform::dos_keep_listing(false);
      textui::print_at(0, 0, textui::color(textui::NORMAL_TEXT),
                       "No files found.  Select new drive.");
      if (std::optional<int> drive = drives_menu()) change_drive(*drive);
      continue;
    }
    load_file_list(count);
    platform::dos_keep_listing(false);

    int answer = file_menu(count);
    if (answer >= 0) {
      if (confirm_delete(count)) {
        files = {};
        continue;
      }
      FileEntry chosen = files.file_list[static_cast<size_t>(answer)];
      files = {};
      bool enter = chosen.flags == flags::kDirectory &&
                   (!settings::settings.randomMode || settings::settings.randomChangeDir);
      if (enter && platform::dos_change_directory(chosen.name) == platform::DosError::none)
        last_ten_add(flags::kDirectory, "");
      continue;
    }
    files = {};
    if (answer == -1) return 0;
  }
}

}  // namespace menu
