// The file list of the current directory: the one scan that counts and
// fills it, the prefix search, the names as list cells, and the browse loop
// that the start-up hands control to.
#include <algorithm>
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

constexpr int kCellWidth = 14;
// A longer name shows its first characters, "~" and its last ones.
constexpr size_t kCellHead = 4;
constexpr size_t kCellTail = 9;
static_assert(kCellHead + 1 + kCellTail == kCellWidth);

// The type an entry of the directory is listed with, 0 for one the list
// leaves out: a directory that is not hidden ("." never comes), a file that
// is not hidden whose extension names an image type.
FileTypeFlags list_type(std::string_view name, uint8_t attributes) {
  if (attributes == platform::kAttrDirectory) return flags::kDirectory;
  if (attributes & (platform::kAttrDirectory | platform::kAttrHidden)) return 0;
  return image_type_of(name);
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

// Scans the current directory once into `files.scanned`: the directory's
// listing comes in name order, so the list is filled in its final order,
// the names' bytes kept where the listing read them.
void scan_directory() {
  platform::NameListing listing;
  try {
    files.scanned = {};
    files.scanned_plain = true;
    platform::dos_take_listing(listing);
    files.scanned.reserve(listing.entries.size());
    for (const platform::ListedName& entry : listing.entries) {
      const std::string_view name = listing.name(entry);
      FileTypeFlags type = list_type(name, entry.attributes);
      if (type == 0) continue;
      for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) files.scanned_plain = false;
      files.scanned.push_back({name, type});
    }
    files.scanned_names = std::move(listing.blocks);
  } catch (const std::bad_alloc&) {
    platform::dos_keep_listing(false);
    settings::fatal_exit(settings::ExitCode::insufficient_memory);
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
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  // The last extension upper-cased, against each format's extensions.
  const std::string_view extension = name.substr(dot + 1);
  char upper[8];
  if (extension.empty() || extension.size() > sizeof upper) return 0;
  for (size_t i = 0; i < extension.size(); ++i) upper[i] = platform::upper_case(extension[i]);
  const std::string_view key(upper, extension.size());
  for (const image::ImageFormat& format : image::kImageFormats)
    if (image::has_extension(format, key)) return flags::kind(format.kind);
  return 0;
}

void add_list_entry(std::string_view name, FileTypeFlags type) {
  constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::vector<char>>& blocks = files.names;
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < name.size()) {
    blocks.emplace_back();
    blocks.back().reserve(std::max(kBlockBytes, name.size()));
  }
  std::vector<char>& block = blocks.back();
  // Within its capacity the block never moves.
  const size_t at = block.size();
  block.insert(block.end(), name.begin(), name.end());
  files.file_list.push_back({std::string_view(block.data() + at, name.size()), type});
  files.plain_names = false;
}

void set_start_files(StartFiles start) {
  startFiles = std::move(start);
  startFiles.pending = true;
}

int count_files() {
  scan_directory();
  return static_cast<int>(files.scanned.size());
}

void fill_file_list(int count) {
  const auto wanted = static_cast<size_t>(count);
  if (files.scanned.size() != wanted) scan_directory();
  std::vector<FileEntry>& list = files.file_list;
  if (files.scanned.size() == wanted) {
    // The scan that counted is the list.
    list = std::move(files.scanned);
    files.names = std::move(files.scanned_names);
    files.plain_names = files.scanned_plain;
  } else {
    // The directory changed since it was counted: as much of it as fits.
    list.resize(wanted);
    const size_t filled = std::min(wanted, files.scanned.size());
    for (size_t i = 0; i < filled; ++i) list[i] = files.scanned[i];
    files.names = std::move(files.scanned_names);
    files.plain_names = false;
  }
  files.scanned = {};
  files.scanned_names = {};
  heap_check_or_exit();
}

void load_file_list(int count) {
  try {
    // A list the count's scan already holds needs no room of its own.
    if (files.scanned.size() != static_cast<size_t>(count))
      files.file_list.assign(static_cast<size_t>(count), FileEntry{});
  } catch (const std::bad_alloc&) {
    platform::dos_keep_listing(false);
    settings::fatal_exit(settings::ExitCode::insufficient_memory);
  }
  files.file_count = count;
  fill_file_list(count);
}

int find_by_prefix(int count, std::string_view text) {
  const auto n =
      static_cast<size_t>(std::clamp(count, 0, static_cast<int>(files.file_list.size())));
  const auto first = files.file_list.begin();
  if (files.plain_names) {
    // ASCII names show as themselves and the list is in their case-blind
    // order: the names that begin with `text` stand together, the first
    // of them where `text` would go.
    auto before = [](const FileEntry& entry, std::string_view key) {
      const size_t m = std::min(entry.name.size(), key.size());
      for (size_t k = 0; k < m; ++k) {
        auto a = static_cast<unsigned char>(fold(entry.name[k]));
        auto b = static_cast<unsigned char>(fold(key[k]));
        if (a != b) return a < b;
      }
      return entry.name.size() < key.size();
    };
    auto found = std::lower_bound(first, first + long(n), text, before);
    if (found == first + long(n) || found->name.size() < text.size()) return -1;
    for (size_t k = 0; k < text.size(); ++k)
      if (fold(found->name[k]) != fold(text[k])) return -1;
    return static_cast<int>(found - first);
  }
  // Keys carry code page 437 bytes: names are compared as the list shows
  // them, an ASCII one as it is.
  std::string converted;
  for (size_t i = 0; i < n; ++i) {
    std::string_view name = files.file_list[i].name;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      converted = platform::name_to_cp437(name);
      name = converted;
    }
    if (name.size() < text.size()) continue;
    bool same = true;
    for (size_t k = 0; k < text.size() && same; ++k) same = fold(name[k]) == fold(text[k]);
    if (same) return static_cast<int>(i);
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
      // The name outlives the list it was chosen from.
      const std::string chosen_name(files.file_list[static_cast<size_t>(answer)].name);
      const FileTypeFlags chosen_flags = files.file_list[static_cast<size_t>(answer)].flags;
      files = {};
      bool enter = chosen_flags == flags::kDirectory &&
                   (!settings::settings.randomMode || settings::settings.randomChangeDir);
      if (enter && platform::dos_change_directory(chosen_name) == platform::DosError::none)
        last_ten_add(flags::kDirectory, "");
      continue;
    }
    files = {};
    if (answer == -1) return 0;
  }
}

}  // namespace menu
