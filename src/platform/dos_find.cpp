// Find-first and find-next: a directory's names in case-blind byte order,
// matched against a DOS pattern and filtered by the attribute mask.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/prefix_sort.h"
#include "platform/text_case.h"

namespace platform {

namespace {

constexpr uint8_t kKindUnknown = 0;
constexpr uint8_t kKindFile = 1;
constexpr uint8_t kKindDirectory = 2;
constexpr uint8_t kKindOther = 3;  // dangling link, device, pipe, socket: never listed

constexpr auto fold = upper_case;

// "*" and "?" against a name, case-blind.
bool glob_match(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A search pattern taken apart once for all the names it is matched with.
struct Pattern {
  enum class Kind { all, extension, glob };
  Kind kind = Kind::glob;
  std::string_view text;       // the whole pattern (glob)
  std::string_view extension;  // "*.EXT": EXT
  std::string_view longer;     // the extension EXT stands for too (".jpeg" for JPG), or none
};

// The extensions that stand for another one as well.
struct LongExtension {
  std::string_view shorter, longer;
};
constexpr LongExtension kLongExtensions[] = {{"JPG", "JPEG"}, {"TIF", "TIFF"}, {"HEIC", "HEIF"}};

Pattern compile(std::string_view pattern) {
  Pattern p;
  p.text = pattern;
  if (pattern == "*.*" || pattern == "*") {
    p.kind = Pattern::Kind::all;
  } else if (pattern.size() > 2 && pattern.substr(0, 2) == "*." &&
             pattern.find_first_of("*?.", 2) == std::string_view::npos) {
    p.kind = Pattern::Kind::extension;
    p.extension = pattern.substr(2);
    for (const LongExtension& e : kLongExtensions)
      if (equal_case_blind(p.extension, e.shorter)) p.longer = e.longer;
  }
  return p;
}

bool name_matches(const Pattern& pattern, std::string_view name) {
  switch (pattern.kind) {
    case Pattern::Kind::all:
      return true;
    case Pattern::Kind::extension: {
      // The name's last extension.
      size_t dot = name.rfind('.');
      if (dot == std::string_view::npos) return false;
      std::string_view ext = name.substr(dot + 1);
      return equal_case_blind(ext, pattern.extension) ||
             (!pattern.longer.empty() && equal_case_blind(ext, pattern.longer));
    }
    case Pattern::Kind::glob:
      break;
  }
  return glob_match(pattern.text, name);
}

}  // namespace

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  return name_matches(compile(pattern), name);
}

namespace {

bool is_hidden(std::string_view name) {
  return name.size() > 1 && name[0] == '.' && name != "..";
}

uint8_t kind_of_mode(mode_t mode) {
  return S_ISREG(mode) ? kKindFile : S_ISDIR(mode) ? kKindDirectory : kKindOther;
}

// Case-blind byte order, then plain bytes so that the order is total. The
// sort moves 16-byte keys; the entries are then put in place by following
// the permutation's cycles, each moved once. The names' bytes stay where
// they were read.
void sort_case_blind(NameListing& listing) {
  std::vector<ListedName>& names = listing.entries;
  // Eight folded bytes of a name from `at` on: keys compare them case-blind.
  const auto key_at = [&](uint32_t item, size_t at) {
    return prefix_key(listing.name(names[item]), at, [](char c) { return fold(c); });
  };
  std::vector<PrefixKey> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    keys[i] = {key_at(static_cast<uint32_t>(i), 0), static_cast<uint32_t>(i)};
  sort_by_prefixes(
      keys, 0, keys.size(), 0, key_at, [&](uint32_t item) { return size_t(names[item].length); },
      // Names the same but for case: plain bytes decide.
      [&](const PrefixKey& a, const PrefixKey& b) {
        return listing.name(names[a.item]) < listing.name(names[b.item]);
      });
  constexpr uint32_t kPlaced = UINT32_MAX;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].item == kPlaced) continue;
    const ListedName held = names[i];
    size_t to = i;
    for (;;) {
      const size_t from = keys[to].item;
      keys[to].item = kPlaced;
      if (from == i) {
        names[to] = held;
        break;
      }
      names[to] = names[from];
      to = from;
    }
  }
}

// Reads the names of the open directory `dir_fd`; false when it cannot be read.
bool read_listing(int dir_fd, bool at_root, int drive, NameListing& names) {
  names = {};
  DIR* dir = nullptr;
  // A reading of its own, from the start, so the handle itself stays as it is.
  if (!dos::device_retry(drive, false, [&] {
        int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        if ((dir = fdopendir(fd)) == nullptr) ::close(fd);
        return dir != nullptr;
      }))
    return false;
  // Each kept name goes into the blocks as its kind, its length, its bytes
  // and a NUL; the entries are made once all are counted, so neither the
  // names nor the entries are ever copied to grow.
  size_t count = 0;
  size_t held = 0;  // bytes in the blocks so far
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || (name == ".." && at_root)) continue;
    uint8_t kind = kKindOther;
    switch (entry->d_type) {
      case DT_REG:
        kind = kKindFile;
        break;
      case DT_DIR:
        kind = kKindDirectory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // Links are followed; one that leads nowhere is not listed.
        struct stat info {};
        kind =
            fstatat(dir_fd, entry->d_name, &info, 0) == 0 ? kind_of_mode(info.st_mode) : kKindOther;
        break;
      }
      default:
        break;
    }
    if (kind == kKindOther || name.size() > UINT8_MAX) continue;
    const size_t need = name.size() + 3;
    if (names.blocks.empty() ||
        names.blocks.back().capacity() - names.blocks.back().size() < need) {
      // Blocks grow with the listing: few for a big directory, small for a small one.
      names.blocks.emplace_back();
      names.blocks.back().reserve(std::clamp<size_t>(held, 4096, 1 << 20));
    }
    std::vector<char>& block = names.blocks.back();
    block.push_back(static_cast<char>(kind));
    block.push_back(static_cast<char>(name.size()));
    block.insert(block.end(), name.begin(), name.end());
    block.push_back('\0');
    held += need;
    ++count;
  }
  names.entries.resize(count);
  size_t next = 0;
  for (const std::vector<char>& block : names.blocks)
    for (size_t at = 0; at < block.size(); next++) {
      ListedName& listed = names.entries[next];
      listed.kind = static_cast<uint8_t>(block[at]);
      listed.length = static_cast<uint8_t>(block[at + 1]);
      listed.name = block.data() + at + 2;
      at += size_t(listed.length) + 3;
    }
  closedir(dir);
  sort_case_blind(names);
  return true;
}

// The user's ids, asked once for all the files of one search.
struct UserIds {
  bool known = false;
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> groups;  // the supplementary groups

  void ask() {
    if (known) return;
    known = true;
    user = geteuid();
    group = getegid();
    int n = getgroups(0, nullptr);
    if (n > 0) {
      groups.resize(static_cast<size_t>(n));
      n = getgroups(n, groups.data());
      groups.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
  }
};

// Whether the user may write the file: the permission bits as the kernel
// reads them for this user (one stat per file instead of a second call).
bool may_write(const struct stat& info, bool read_only_volume, UserIds& ids) {
  if (read_only_volume) return false;
  ids.ask();
  if (ids.user == 0) return true;
  if (info.st_uid == ids.user) return info.st_mode & S_IWUSR;
  bool in_group = info.st_gid == ids.group ||
                  std::find(ids.groups.begin(), ids.groups.end(), info.st_gid) != ids.groups.end();
  return info.st_mode & (in_group ? S_IWGRP : S_IWOTH);
}

// The attributes the entry's type and name give without a look at the file.
uint8_t plain_attributes(std::string_view name, const ListedName& listed) {
  uint8_t attributes = is_hidden(name) ? kAttrHidden : 0;
  if (listed.kind == kKindDirectory) attributes |= kAttrDirectory;
  return attributes;
}

// Size and attributes of an entry, looked up once, relative to the open
// directory `dir_fd`.
void fill_details(int dir_fd, bool read_only_volume, UserIds& ids, const char* name,
                  ListedName& listed) {
  if (listed.detailed) return;
  listed.detailed = true;
  listed.attributes = plain_attributes(name, listed);
  if (listed.kind == kKindDirectory) return;
  struct stat info {};
  if (fstatat(dir_fd, name, &info, 0) == 0)
    listed.size =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), UINT32_MAX));
  else
    return;
  if (!may_write(info, read_only_volume, ids)) listed.attributes |= kAttrReadOnly;
}

bool mask_admits(std::string_view name, const ListedName& listed, uint8_t mask) {
  if (listed.kind == kKindDirectory && !(mask & kAttrDirectory)) return false;
  if (is_hidden(name) && !(mask & kAttrHidden)) return false;
  return true;
}

}  // namespace

namespace dos {

void listing_changed(const std::string& host_dir) {
  if (dos_state.listing.host_dir == host_dir) dos_state.listing.valid = false;
}

}  // namespace dos

void dos_keep_listing(bool keep) {
  if (keep) {
    dos_state.listing.held = true;
  } else {
    dos_state.listing = {};
  }
}

DosError dos_find_first(std::string_view pattern, uint8_t attribute_mask, FindHandle& handle,
                        FindData& found, FindDetail detail) {
  check_break();
  handle = {};
  // The directory part ends at the last separator (or after "X:").
  size_t cut = pattern.find_last_of("\\/");
  size_t name_start = cut == std::string_view::npos ? 0 : cut + 1;
  if (name_start == 0 && pattern.size() >= 2 && pattern[1] == ':') name_start = 2;
  std::string_view name_pattern = pattern.substr(name_start);
  std::string dir_path(pattern.substr(0, name_start));
  if (cut != std::string_view::npos && cut > 0 && !(cut == 2 && pattern[1] == ':'))
    dir_path.pop_back();  // "A\B\" as "A\B"; a root "\" or "X:\" stays
  if (name_pattern.empty()) return DosError::no_more_files;

  dos::PathParts parts;
  if (!dos::parse_path(dir_path.empty() ? "." : dir_path, parts)) return DosError::path_not_found;
  std::string host_dir;
  if (!dos::resolve(parts, false, host_dir)) return DosError::path_not_found;
  bool at_root = parts.parts.empty();
  // A search of the current directory reads the directory that was entered,
  // through its handle; any other directory is opened by its path now.
  DirHandle opened;
  int dir_fd = -1;
  if (dir_path.empty()) {
    dir_fd = dos::current_dir_fd(parts.drive);
  } else {
    dos::device_retry(parts.drive, false,
                      [&] { return (opened = DirHandle(dos::open_directory(host_dir))).open(); });
    dir_fd = opened.fd();
  }
  if (dir_fd < 0) return DosError::path_not_found;

  DirListing& kept = dos_state.listing;
  NameListing fresh;
  NameListing* names = &fresh;
  if (kept.held && kept.valid && kept.host_dir == host_dir) {
    names = &kept.names;
  } else {
    if (!read_listing(dir_fd, at_root, parts.drive, fresh)) return DosError::path_not_found;
    if (kept.held) {
      kept.valid = true;
      kept.at_root = at_root;
      kept.host_dir = host_dir;
      kept.names = std::move(fresh);
      names = &kept.names;
    }
  }
  Pattern compiled = compile(name_pattern);
  // A name that could be read as a path is taken literally later only
  // because a search handed it out here.
  auto note_literal = [&](std::string_view name) {
    if (name.find_first_of("\\:") != std::string_view::npos)
      dos_state.listed_literal.insert(dos::join_host(host_dir, {std::string(name)}));
  };
  bool volume_known = false, read_only_volume = false;
  UserIds ids;
  handle.matches.reserve(names->entries.size() / 4);
  for (ListedName& listed : names->entries) {
    const std::string_view name = names->name(listed);
    if (!mask_admits(name, listed, attribute_mask) || !name_matches(compiled, name)) continue;
    note_literal(name);
    if (detail == FindDetail::names) {
      handle.matches.push_back({plain_attributes(name, listed), 0, std::string(name)});
      continue;
    }
    if (!volume_known && !listed.detailed && listed.kind != kKindDirectory) {
      struct statvfs volume {};
      read_only_volume = fstatvfs(dir_fd, &volume) == 0 && (volume.f_flag & ST_RDONLY);
      volume_known = true;
    }
    fill_details(dir_fd, read_only_volume, ids, names->c_name(listed), listed);
    handle.matches.push_back({listed.attributes, listed.size, std::string(name)});
  }
  return dos_find_next(handle, found);
}

DosError dos_take_listing(NameListing& names) {
  check_break();
  names = {};
  dos::PathParts parts;
  if (!dos::parse_path(".", parts)) return DosError::path_not_found;
  std::string host_dir;
  if (!dos::resolve(parts, false, host_dir)) return DosError::path_not_found;
  const int dir_fd = dos::current_dir_fd(parts.drive);
  if (dir_fd < 0) return DosError::path_not_found;
  DirListing& kept = dos_state.listing;
  if (kept.held && kept.valid && kept.host_dir == host_dir) {
    names = std::move(kept.names);
    kept.names = {};
    kept.valid = false;
  } else if (!read_listing(dir_fd, parts.parts.empty(), parts.drive, names)) {
    return DosError::path_not_found;
  }
  for (ListedName& listed : names.entries) {
    const std::string_view name = names.name(listed);
    listed.attributes = plain_attributes(name, listed);
    listed.detailed = false;
    listed.size = 0;
    // Handed out by a listing: only as such is a name that could be read
    // as a path ever taken literally.
    if (name.find_first_of("\\:") != std::string_view::npos)
      dos_state.listed_literal.insert(dos::join_host(host_dir, {std::string(name)}));
  }
  return DosError::none;
}

DosError dos_find_next(FindHandle& handle, FindData& found) {
  check_break();
  if (handle.next >= handle.matches.size()) return DosError::no_more_files;
  // Each match is handed out once.
  found = std::move(handle.matches[handle.next++]);
  return DosError::none;
}

}  // namespace platform
