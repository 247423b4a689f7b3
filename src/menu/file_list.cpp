// The file list of the current directory: the one scan that counts and
// fills it, the prefix search, the names as list cells, and the browse loop
// that the start-up hands control to.
#include <algorithm>
#include <cctype>
#include <new>

#include "menu/menu.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/prefix_sort.h"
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

bool is_ascii(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Conversions of short pieces of names to cells, kept while the cell order
// is made: the names of a folder share their few characters, and the
// conversion looks each one up in the glyph table.
class PieceCache {
 public:
  static constexpr size_t kLongest = 4;  // a UTF-8 character's bytes at most
  // Appends the cells of `piece` (at most kLongest bytes) if known.
  bool find(std::string_view piece, std::string& out) const {
    const uint64_t key = key_of(piece);
    for (size_t at = slot_of(key);; at = (at + 1) % kSlots) {
      if (slots_[at].key == 0) return false;
      if (slots_[at].key == key) {
        out.append(slots_[at].cells, slots_[at].length);
        return true;
      }
    }
  }
  void add(std::string_view piece, std::string_view cells) {
    if (used_ >= kSlots / 4 * 3 || cells.size() > kLongest) return;
    const uint64_t key = key_of(piece);
    size_t at = slot_of(key);
    while (slots_[at].key != 0) at = (at + 1) % kSlots;
    slots_[at].key = key;
    std::copy(cells.begin(), cells.end(), slots_[at].cells);
    slots_[at].length = static_cast<uint8_t>(cells.size());
    ++used_;
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct Slot {
    uint64_t key = 0;  // the piece's bytes and its length; 0 for an empty slot
    char cells[kLongest] = {};
    uint8_t length = 0;
  };
  static uint64_t key_of(std::string_view piece) {
    uint64_t key = piece.size();
    for (char c : piece) key = key << 8 | static_cast<unsigned char>(c);
    return key;
  }
  static size_t slot_of(uint64_t key) { return (key * 0x9E3779B97F4A7C15u) >> 52; }
  static_assert(kSlots == size_t{1} << 12);
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  size_t used_ = 0;
};

// A name's cells (platform::name_to_cp437), case-folded, are made a piece
// at a time: an ASCII byte is its own cell, and a byte of 80h or above is
// converted with the continuation bytes (80h-BFh) that follow it. No
// character of a name spans two pieces, as a continuation byte never
// begins one and every other byte ends what came before, so the pieces'
// cells make up the name's.
size_t piece_end(std::string_view name, size_t at) {
  ++at;
  while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Appends the folded cells of a piece that begins with a byte of 80h or above.
void append_piece(std::string_view piece, PieceCache* cache, std::string& out) {
  const bool cacheable = cache && piece.size() <= PieceCache::kLongest;
  if (cacheable && cache->find(piece, out)) return;
  std::string cells = platform::name_to_cp437(piece);
  for (char& c : cells) c = fold(c);
  if (cacheable) cache->add(piece, cells);
  out += cells;
}

// Appends a name's folded cells.
void append_cells(std::string_view name, PieceCache* cache, std::string& out) {
  for (size_t at = 0; at < name.size();) {
    size_t end = at;
    while (end < name.size() && static_cast<unsigned char>(name[end]) < 0x80) ++end;
    if (end > at) {
      const size_t from = out.size();
      out.append(name.substr(at, end - at));
      for (size_t i = from; i < out.size(); ++i) out[i] = fold(out[i]);
    } else {
      end = piece_end(name, at);
      append_piece(name.substr(at, end - at), cache, out);
    }
    at = end;
  }
}

// Reads a name's folded cells one byte at a time, so that a comparison
// converts no more of the name than it reads.
class CellReader {
 public:
  explicit CellReader(std::string_view name) : name_(name) {}
  // The next byte, or -1 after the last.
  int next() {
    if (held_at_ < held_.size()) return static_cast<unsigned char>(held_[held_at_++]);
    if (at_ == name_.size()) return -1;
    if (static_cast<unsigned char>(name_[at_]) < 0x80)
      return static_cast<unsigned char>(fold(name_[at_++]));
    const size_t end = piece_end(name_, at_);
    held_.clear();
    held_at_ = 0;
    append_piece(name_.substr(at_, end - at_), nullptr, held_);
    at_ = end;
    return next();
  }

 private:
  std::string_view name_;
  size_t at_ = 0;
  std::string held_;  // the cells of the piece being read
  size_t held_at_ = 0;
};

// How a name's cells, cut to the length of `text` (cells the user typed,
// case-folded), stand against it: below 0 before it, 0 when they begin
// with it, above 0 after it.
int compare_cells_to(std::string_view name, std::string_view text) {
  CellReader cells(name);
  for (char typed : text) {
    const int c = cells.next(), t = static_cast<unsigned char>(typed);
    if (c != t) return c < t ? -1 : 1;  // an ended name (-1) is before
  }
  return 0;
}

// The cells of the names being ordered, folded, one after another.
struct CellText {
  std::string bytes;
  std::vector<uint32_t> starts;  // where each name's cells begin, and an end
  std::string_view cells(uint32_t item) const {
    return std::string_view(bytes).substr(starts[item], starts[item + 1] - starts[item]);
  }
};

// Orders the list's entries whose names are not ASCII by their cells, for
// the prefix search: each name is converted once, the conversions of its
// pieces kept. A list whose order cannot be held is searched entry by
// entry instead.
void order_cells() {
  files.cell_order = {};
  files.in_name_order = false;
  const std::vector<FileEntry>& list = files.file_list;
  try {
    // Room for the most there can be, taken up (made resident) only as
    // far as it is written, so nothing is copied as it grows.
    size_t name_bytes = 0;  // a name's cells are at most its bytes
    for (const std::vector<char>& block : files.names) name_bytes += block.size();
    std::vector<uint32_t> entries;  // of each item
    entries.reserve(list.size());
    CellText text;
    text.bytes.reserve(name_bytes);
    text.starts.reserve(list.size() + 1);
    PieceCache cache;
    // One pass in list order; the names' bytes lie in the order the
    // directory was read, so each is asked for a few entries ahead.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i + kAhead < list.size()) __builtin_prefetch(list[i + kAhead].name.data());
      const std::string_view name = list[i].name;
      if (is_ascii(name)) continue;
      entries.push_back(static_cast<uint32_t>(i));
      text.starts.push_back(static_cast<uint32_t>(text.bytes.size()));
      append_cells(name, &cache, text.bytes);
    }
    text.starts.push_back(static_cast<uint32_t>(text.bytes.size()));
    // Each item's cells in byte order, items (list order) among equal ones.
    const auto key_at = [&](uint32_t item, size_t at) {
      return platform::prefix_key(text.cells(item), at, [](char c) { return c; });
    };
    std::vector<platform::PrefixKey> keys(entries.size());
    for (uint32_t item = 0; item < keys.size(); ++item) keys[item] = {key_at(item, 0), item};
    platform::sort_by_prefixes(
        keys, 0, keys.size(), 0, key_at, [&](uint32_t item) { return text.cells(item).size(); },
        // The same bytes here, padding aside: the shorter cells first (only
        // a zero byte could pad one), then list order.
        [&](const platform::PrefixKey& a, const platform::PrefixKey& b) {
          const size_t x = text.cells(a.item).size(), y = text.cells(b.item).size();
          return x != y ? x < y : a.item < b.item;
        });
    text = {};
    // The entries in that order, written over their items.
    for (size_t k = 0; k < keys.size(); ++k) keys[k].item = entries[keys[k].item];
    for (size_t k = 0; k < keys.size(); ++k) entries[k] = keys[k].item;
    entries.shrink_to_fit();
    files.cell_order = std::move(entries);
    files.in_name_order = true;
  } catch (const std::bad_alloc&) {
    files.cell_order = {};
  }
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
      if (files.scanned_plain && !is_ascii(name)) files.scanned_plain = false;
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
  files.in_name_order = false;
  files.cell_order = {};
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
    files.cell_order = {};
    files.in_name_order = files.plain_names;
    if (!files.plain_names) order_cells();
  } else {
    // The directory changed since it was counted: as much of it as fits.
    list.resize(wanted);
    const size_t filled = std::min(wanted, files.scanned.size());
    for (size_t i = 0; i < filled; ++i) list[i] = files.scanned[i];
    files.names = std::move(files.scanned_names);
    files.plain_names = false;
    files.in_name_order = false;
    files.cell_order = {};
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
  // Keys carry code page 437 bytes: names are compared as the list shows
  // them, an ASCII one as it is.
  std::string folded(text);
  platform::upper_case_in_place(folded);
  if (!files.in_name_order) {
    for (size_t i = 0; i < n; ++i)
      if (compare_cells_to(files.file_list[i].name, folded) == 0) return static_cast<int>(i);
    return -1;
  }
  int found = -1;
  if (is_ascii(folded)) {
    // The list is in its names' case-blind order: the names that begin
    // with `text` stand together, the first of them where `text` would
    // go. An ASCII name shows as itself; a name that is not ASCII but
    // begins with these ASCII bytes shows them too.
    auto before = [](const FileEntry& entry, std::string_view key) {
      const size_t m = std::min(entry.name.size(), key.size());
      for (size_t k = 0; k < m; ++k) {
        auto a = static_cast<unsigned char>(fold(entry.name[k]));
        auto b = static_cast<unsigned char>(key[k]);
        if (a != b) return a < b;
      }
      return entry.name.size() < key.size();
    };
    auto at = std::lower_bound(first, first + long(n), folded, before);
    if (at != first + long(n) && at->name.size() >= folded.size() &&
        platform::equal_case_blind(at->name.substr(0, folded.size()), folded))
      found = static_cast<int>(at - first);
  }
  // Names that are not ASCII show other cells than their bytes: those
  // whose cells begin with `text` stand together in the cell order, and
  // the first of them in the list is the one of least index.
  const std::vector<uint32_t>& order = files.cell_order;
  auto low = std::lower_bound(order.begin(), order.end(), folded, [](uint32_t i, const auto& key) {
    return compare_cells_to(files.file_list[i].name, key) < 0;
  });
  auto high = std::partition_point(low, order.end(), [&](uint32_t i) {
    return compare_cells_to(files.file_list[i].name, folded) == 0;
  });
  if (low != high) {
    const uint32_t least = *std::min_element(low, high);
    if (least < n && (found < 0 || least < static_cast<uint32_t>(found)))
      found = static_cast<int>(least);
  }
  return found;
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
