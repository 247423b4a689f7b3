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
  bool jpg = false;            // EXT is JPG: ".jpeg" counts too
};

Pattern compile(std::string_view pattern) {
  Pattern p;
  p.text = pattern;
  if (pattern == "*.*" || pattern == "*") {
    p.kind = Pattern::Kind::all;
  } else if (pattern.size() > 2 && pattern.substr(0, 2) == "*." &&
             pattern.find_first_of("*?.", 2) == std::string_view::npos) {
    p.kind = Pattern::Kind::extension;
    p.extension = pattern.substr(2);
    p.jpg = equal_case_blind(p.extension, "JPG");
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
             (pattern.jpg && equal_case_blind(ext, "JPEG"));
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

// Reads the names of the open directory `dir_fd`; false when it cannot be read.
bool read_listing(int dir_fd, bool at_root, int drive, std::vector<ListedName>& names) {
  names.clear();
  DIR* dir = nullptr;
  // A reading of its own, from the start, so the handle itself stays as it is.
  if (!dos::device_retry(drive, false, [&] {
        int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        if ((dir = fdopendir(fd)) == nullptr) ::close(fd);
        return dir != nullptr;
      }))
    return false;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || (name == ".." && at_root)) continue;
    ListedName listed;
    listed.name = name;
    switch (entry->d_type) {
      case DT_REG:
        listed.kind = kKindFile;
        break;
      case DT_DIR:
        listed.kind = kKindDirectory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // Links are followed; one that leads nowhere is not listed.
        struct stat info {};
        listed.kind = fstatat(dir_fd, listed.name.c_str(), &info, 0) == 0
                          ? kind_of_mode(info.st_mode)
                          : kKindOther;
        break;
      }
      default:
        listed.kind = kKindOther;
        break;
    }
    if (listed.kind != kKindOther) names.push_back(std::move(listed));
  }
  closedir(dir);
  // Case-blind order: each name's folded form computed once, not per comparison.
  std::vector<std::pair<std::string, size_t>> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    keys[i].first = names[i].name;
    for (char& c : keys[i].first) c = fold(c);
    keys[i].second = i;
  }
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (int order = a.first.compare(b.first)) return order < 0;
    return names[a.second].name < names[b.second].name;
  });
  std::vector<ListedName> sorted;
  sorted.reserve(names.size());
  for (const auto& key : keys) sorted.push_back(std::move(names[key.second]));
  names = std::move(sorted);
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
uint8_t plain_attributes(const ListedName& listed) {
  uint8_t attributes = is_hidden(listed.name) ? kAttrHidden : 0;
  if (listed.kind == kKindDirectory) attributes |= kAttrDirectory;
  return attributes;
}

// Size and attributes of an entry, looked up once, relative to the open
// directory `dir_fd`.
void fill_details(int dir_fd, bool read_only_volume, UserIds& ids, ListedName& listed) {
  if (listed.detailed) return;
  listed.detailed = true;
  listed.attributes = plain_attributes(listed);
  if (listed.kind == kKindDirectory) return;
  struct stat info {};
  if (fstatat(dir_fd, listed.name.c_str(), &info, 0) == 0)
    listed.size =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), UINT32_MAX));
  else
    return;
  if (!may_write(info, read_only_volume, ids)) listed.attributes |= kAttrReadOnly;
}

bool mask_admits(const ListedName& listed, uint8_t mask) {
  if (listed.kind == kKindDirectory && !(mask & kAttrDirectory)) return false;
  if (is_hidden(listed.name) && !(mask & kAttrHidden)) return false;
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
  std::vector<ListedName> fresh;
  std::vector<ListedName>* names = &fresh;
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
  auto note_literal = [&](const std::string& name) {
    if (name.find_first_of("\\:") != std::string::npos)
      dos_state.listed_literal.insert(dos::join_host(host_dir, {name}));
  };
  bool volume_known = false, read_only_volume = false;
  UserIds ids;
  handle.matches.reserve(names->size() / 4);
  for (ListedName& listed : *names) {
    if (!mask_admits(listed, attribute_mask) || !name_matches(compiled, listed.name)) continue;
    note_literal(listed.name);
    if (detail == FindDetail::names) {
      handle.matches.push_back({plain_attributes(listed), 0, listed.name});
      continue;
    }
    if (!volume_known && !listed.detailed && listed.kind != kKindDirectory) {
      struct statvfs volume {};
      read_only_volume = fstatvfs(dir_fd, &volume) == 0 && (volume.f_flag & ST_RDONLY);
      volume_known = true;
    }
    fill_details(dir_fd, read_only_volume, ids, listed);
    handle.matches.push_back({listed.attributes, listed.size, listed.name});
  }
  return dos_find_next(handle, found);
}

DosError dos_find_next(FindHandle& handle, FindData& found) {
  check_break();
  if (handle.next >= handle.matches.size()) return DosError::no_more_files;
  // Each match is handed out once.
  found = std::move(handle.matches[handle.next++]);
  return DosError::none;
}

}  // namespace platform
