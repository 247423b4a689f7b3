// DOS paths on the host: parsing, the case-insensitive lookup of a name,
// resolution part by part, and the mapping between DOS and host paths.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/dos_internal.h"
#include "platform/side_files.h"
#include "platform/text_case.h"

namespace platform {

namespace {

constexpr auto fold = upper_case;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Whether `dos_path`, read as a path, names one of the side files'
// directories or something in them.
bool reaches_own_place(std::string_view dos_path) {
  std::vector<std::string> places = {side_file_dos_directory(SideFile::configuration),
                                     side_file_dos_directory(SideFile::statistics)};
  if (const std::string& shared = side_file_places().default_config; !shared.empty())
    places.push_back(host_to_dos(dos::host_parent(shared)));
  for (std::string& own : places) {
    while (!own.empty() && is_separator(own.back())) own.pop_back();
    if (own.empty() || dos_path.size() < own.size()) continue;
    if (!equal_case_blind(dos_path.substr(0, own.size()), own)) continue;
    if (dos_path.size() == own.size() || is_separator(dos_path[own.size()])) return true;
  }
  return false;
}

}  // namespace

int dos_name_compare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(fold(a[i]));
    auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::optional<std::string> pick_name_match(const std::vector<std::string>& names,
                                           std::string_view name) {
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (candidate == name) return candidate;
    if (equal_case_blind(candidate, name) && (!best || candidate < *best)) best = &candidate;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<std::string> dos_match_name(const std::string& host_dir, std::string_view name) {
  // A NUL byte would cut the name short at the host and name another entry.
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return std::nullopt;
  std::string exact = dos::join_host(host_dir, {std::string(name)});
  struct stat info {};
  if (lstat(exact.c_str(), &info) == 0) return std::string(name);
  std::vector<std::string> candidates;
  const DirListing& kept = dos_state.listing;
  if (kept.held && kept.valid && kept.host_dir == host_dir) {
    for (const ListedName& entry : kept.names.entries)
      if (equal_case_blind(kept.names.name(entry), name))
        candidates.emplace_back(kept.names.name(entry));
  } else {
    DIR* dir = opendir(host_dir.c_str());
    if (!dir) return std::nullopt;
    while (dirent* entry = readdir(dir))
      if (equal_case_blind(entry->d_name, name)) candidates.emplace_back(entry->d_name);
    closedir(dir);
  }
  return pick_name_match(candidates, name);
}

namespace dos {

DriveEntry* drive_entry(int drive) {
  for (DriveEntry& entry : dos_state.drives)
    if (entry.letter - 'A' == drive) return &entry;
  return nullptr;
}

void apply_parts(std::string_view text, std::vector<std::string>& parts) {
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view part = text.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    i = end + 1;
  }
}

int drive_holding(std::string_view host_path, std::vector<std::string>* rest) {
  std::vector<std::string> path_parts;
  apply_parts(host_path, path_parts);
  int best = -1;
  size_t best_depth = 0;
  for (const DriveEntry& entry : dos_state.drives) {
    std::vector<std::string> root_parts;
    apply_parts(entry.root, root_parts);
    if (root_parts.size() > path_parts.size()) continue;
    if (!std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) continue;
    if (best < 0 || root_parts.size() > best_depth) {
      best = entry.letter - 'A';
      best_depth = root_parts.size();
    }
  }
  if (best >= 0 && rest)
    rest->assign(path_parts.begin() + static_cast<std::ptrdiff_t>(best_depth), path_parts.end());
  return best;
}

bool parse_path(std::string_view path, PathParts& out) {
  out = {};
  // No DOS path holds a NUL byte; the host would read the path only up to it.
  if (path.find('\0') != std::string_view::npos) return false;
  bool named_drive = is_drive_prefix(path);
  if (named_drive) {
    out.drive = fold(path[0]) - 'A';
    path.remove_prefix(2);
  } else {
    out.drive = dos_state.current_drive;
  }
  if (!named_drive && !path.empty() && path[0] == '/') {
    // A host absolute path: on the drive whose root holds it.
    out.drive = drive_holding(path, &out.parts);
    return out.drive >= 0;
  }
  DriveEntry* entry = drive_entry(out.drive);
  if (!entry) return false;
  if (path.empty() || !is_separator(path[0])) out.parts = entry->cwd_parts;
  apply_parts(path, out.parts);
  return true;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
  std::string host = root.empty() ? "/" : root;
  for (const std::string& part : parts) {
    if (host.back() != '/') host += '/';
    host += part;
  }
  return host;
}

std::string host_parent(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

bool resolve(const PathParts& path, bool last_may_be_missing, std::string& host,
             std::vector<std::string>* resolved) {
  DriveEntry* entry = drive_entry(path.drive);
  if (!entry) return false;
  // A drive whose medium fails reaches the device-error handler here.
  struct stat info {};
  if (!device_retry(path.drive, false, [&] { return stat(entry->root.c_str(), &info) == 0; }))
    return false;
  host = entry->root;
  if (resolved) resolved->clear();
  for (size_t i = 0; i < path.parts.size(); ++i) {
    std::optional<std::string> found = dos_match_name(host, path.parts[i]);
    bool last = i + 1 == path.parts.size();
    if (!found) {
      if (!(last && last_may_be_missing)) return false;
      found = path.parts[i];
    }
    host = join_host(host, {*found});
    if (resolved) resolved->push_back(*found);
  }
  return true;
}

bool exact_entry_of_current_directory(std::string_view name, PathParts& out) {
  // Host names may hold "\" or look like "X:..."; the menu hands such a name
  // back as it was listed, and it must reach that very entry. Any other name
  // is a path: a file planted under the name of the program's own path must
  // never stand in for it.
  if (name.find_first_of("\\:") == std::string_view::npos ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return false;
  DriveEntry* entry = drive_entry(dos_state.current_drive);
  if (!entry) return false;
  PathParts here;
  here.drive = dos_state.current_drive;
  here.parts = entry->cwd_parts;
  std::string host = join_host(join_host(entry->root, here.parts), {std::string(name)});
  if (!dos_state.listed_literal.contains(host) || reaches_own_place(name)) return false;
  struct stat info {};
  if (lstat(host.c_str(), &info) != 0) return false;
  here.parts.emplace_back(name);
  out = std::move(here);
  return true;
}

bool resolve_dos_path(std::string_view dos_path, bool last_may_be_missing, std::string& host,
                      int* drive) {
  PathParts parts;
  if (dos_path.empty()) return false;
  if (!exact_entry_of_current_directory(dos_path, parts) && !parse_path(dos_path, parts))
    return false;
  if (drive) *drive = parts.drive;
  return resolve(parts, last_may_be_missing, host);
}

bool is_device_errno(int error, bool) {
  // A read-only file system, a missing permission or a full disk is the
  // operation's own failure, never a device-error prompt.
  return error == EIO || error == ENOMEDIUM || error == ENXIO;
}

CriticalError critical_code(int error, bool writing) {
  if (error == ENOMEDIUM || error == ENXIO) return CriticalError::drive_not_ready;
  return writing ? CriticalError::write_fault : CriticalError::read_fault;
}

}  // namespace dos

std::string dos_to_host(std::string_view dos_path) {
  check_break();
  std::string host;
  if (!dos::resolve_dos_path(dos_path, true, host)) return "";
  return host;
}

std::string own_path_to_host(std::string_view dos_path) {
  check_break();
  dos::PathParts parts;
  std::string host;
  if (dos_path.empty() || !dos::parse_path(dos_path, parts) || !dos::resolve(parts, true, host))
    return "";
  return host;
}

std::string host_to_dos(std::string_view host_path) {
  check_break();
  std::vector<std::string> rest;
  if (!host_path.empty() && host_path[0] == '/') {
    int drive = dos::drive_holding(host_path, &rest);
    if (drive >= 0) {
      std::string dos = std::string(1, static_cast<char>('A' + drive)) + ":\\";
      for (size_t i = 0; i < rest.size(); ++i) dos += (i ? "\\" : "") + rest[i];
      return dos;
    }
  }
  std::string dos(host_path);
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

HostArgumentPath host_argument_path(std::string_view argument) {
  HostArgumentPath result;
  if (argument.empty() || argument.find('\0') != std::string_view::npos) return result;
  std::string joined(argument);
  if (joined[0] != '/') joined = dos::join_host(dos_state.start_host_dir, {joined});
  struct stat target {};
  if (stat(joined.c_str(), &target) != 0) return result;
  result.kind =
      S_ISDIR(target.st_mode) ? HostArgumentPath::Kind::directory : HostArgumentPath::Kind::file;
  // The path as typed, tidied, when it still names the same thing; through
  // links whose ".." leads elsewhere, the host's own resolution.
  std::filesystem::path tidy = std::filesystem::path(joined).lexically_normal();
  std::string text = tidy.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  struct stat seen {};
  if (stat(text.c_str(), &seen) == 0 && seen.st_dev == target.st_dev &&
      seen.st_ino == target.st_ino) {
    result.path = text;
  } else if (char* real = realpath(joined.c_str(), nullptr)) {
    result.path = real;
    std::free(real);
  } else {
    result.kind = HostArgumentPath::Kind::none;
  }
  return result;
}

std::string dos_program_path() {
  std::string home = side_file_directory(SideFile::configuration);
  if (home.empty() || home[0] != '/') home = dos::join_host(dos_state.start_host_dir, {home});
  std::string dos = host_to_dos(home);
  if (dos.empty() || dos.back() != '\\') dos += '\\';
  return dos + "SKIMMO.EXE";
}

bool dos_access(std::string_view path, int mode) {
  check_break();
  std::string host;
  int drive = 0;
  if (!dos::resolve_dos_path(path, false, host, &drive)) return false;
  return dos::device_retry(drive, false, [&] { return access(host.c_str(), mode & 6) == 0; });
}

namespace {

// A plain name of the listed directory: nothing that could reach another
// directory. "\\" is an ordinary character of a host name.
bool plain_listed_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

FileIdentity identity_of(const struct stat& info) {
  return {true,
          static_cast<uint64_t>(info.st_dev),
          static_cast<uint64_t>(info.st_ino),
          static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
          {}};
}

// What the name holds now, the name itself and not a link's target.
FileIdentity identity_at(int dir_fd, const std::string& name) {
  struct stat info {};
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return identity_of(info);
}

// The same, and the file held so that its inode number stays its own.
FileIdentity held_identity_at(int dir_fd, const std::string& name) {
  int fd = openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return identity_at(dir_fd, name);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return {};
  }
  FileIdentity identity = identity_of(info);
  identity.holder = std::shared_ptr<const int>(new int(fd), [](const int* held) {
    close(*held);
    delete held;
  });
  return identity;
}

// Whether `now` is the file of `marked`: while it is held, its device and
// inode are enough; else its last change must match as well.
bool same_file(const FileIdentity& marked, const FileIdentity& now) {
  if (!marked.known || !now.known) return false;
  if (marked.device != now.device || marked.inode != now.inode) return false;
  return marked.holder || marked.changed_ns == now.changed_ns;
}

DosError delete_listed(std::string_view name, const FileIdentity* marked);

}  // namespace

FileIdentity dos_listed_identity(std::string_view name) {
  check_break();
  if (!plain_listed_name(name)) return {};
  int dir_fd = dos::current_dir_fd(dos_state.current_drive);
  if (dir_fd < 0) return {};
  return held_identity_at(dir_fd, std::string(name));
}

DosError dos_delete(std::string_view name) {
  return delete_listed(name, nullptr);
}

DosError dos_delete(std::string_view name, const FileIdentity& marked) {
  return delete_listed(name, &marked);
}

namespace {

DosError delete_listed(std::string_view name, const FileIdentity* marked) {
  check_break();
  if (!plain_listed_name(name)) return DosError::path_not_found;
  DriveEntry* entry = dos::drive_entry(dos_state.current_drive);
  if (!entry) return DosError::invalid_drive;
  // Relative to the directory that was listed, whatever its path names now.
  int dir_fd = dos::current_dir_fd(dos_state.current_drive);
  if (dir_fd < 0) return DosError::path_not_found;
  // The exact spelling only: a file that vanished must not take a namesake
  // of another case with it. A directory is refused by the host (EISDIR).
  std::string exact(name);
  // What the name holds just before it goes must be what was marked.
  if (marked) {
    const FileIdentity now = identity_at(dir_fd, exact);
    if (!now.known) return DosError::file_not_found;
    if (!same_file(*marked, now)) return DosError::access_denied;
  }
  int error = 0;
  bool ok = dos::device_retry(dos_state.current_drive, true, [&] {
    if (unlinkat(dir_fd, exact.c_str(), 0) == 0) return true;
    error = errno;
    return false;
  });
  if (ok) {
    dos::listing_changed(dos::current_host_dir(*entry));
    return DosError::none;
  }
  return error == ENOENT ? DosError::file_not_found : DosError::access_denied;
}

}  // namespace

DosError dos_rename(std::string_view from, std::string_view to) {
  check_break();
  std::string host_from, host_to;
  int drive = dos_state.current_drive;
  if (!dos::resolve_dos_path(from, false, host_from, &drive)) return DosError::file_not_found;
  if (!dos::resolve_dos_path(to, true, host_to)) return DosError::path_not_found;
  int error = 0;
  bool ok = dos::device_retry(drive, true, [&] {
    if (::rename(host_from.c_str(), host_to.c_str()) == 0) return true;
    error = errno;
    return false;
  });
  if (!ok) return error == ENOENT ? DosError::file_not_found : DosError::access_denied;
  dos::listing_changed(dos::host_parent(host_from));
  dos::listing_changed(dos::host_parent(host_to));
  return DosError::none;
}

}  // namespace platform
