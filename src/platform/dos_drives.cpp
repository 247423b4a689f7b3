// Drives: the table of letters mapped to host directories, the current drive
// and each drive's current directory, the drive test and free space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_internal.h"
#include "platform/text_case.h"

namespace platform {

// The state shared by the drive functions here and the file streams, which register in open_files.
// A plain drive index counts from 0 (A is 0, C is 2), while a drive_number parameter counts from
// 1. The table is empty until dos_init has run, so every drive lookup depends on that call coming
// first.
DosState dos_state;

namespace {

constexpr uint32_t kBytesPerSector = 512;
constexpr uint32_t kSectorsPerCluster = 64;
constexpr uint32_t kMaxClusters = 65535;  // 32 KB clusters: just under 2 GB, as DOS reported

// Answers a view into the caller's text, with nothing copied. Text of blanks alone becomes empty,
// which dos_init then passes over.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A host path with "." and ".." applied and no trailing "/".
std::string normal_host_path(std::string_view path) {
  std::vector<std::string> parts;
  dos::apply_parts(path, parts);
  return dos::join_host("/", parts);
}

// A letter already in the table gets the new root instead of a second entry, so the last setting
// for a letter wins; "C=/home" thus replaces the "/" that dos_init sets first. A new entry starts
// at its root with no directory handle. The letter must already be upper case.
void set_drive(char letter, const std::string& root) {
  for (DriveEntry& entry : dos_state.drives)
    if (entry.letter == letter) {
      entry.root = root;
      return;
    }
  dos_state.drives.push_back({letter, root, {}, {}});
}

// No leading backslash: {"A", "B"} gives "A\B" and the root gives "", because the caller supplies
// the "C:\" part.
std::string cwd_text(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? "\\" : "") + parts[i];
  return text;
}

}  // namespace

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then go on holding its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaving -1 in the source keeps a single owner, so the descriptor is closed once.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

namespace dos {

int open_directory(const std::string& host) {
  return ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string current_host_dir(const DriveEntry& entry) {
  return join_host(entry.root, entry.cwd_parts);
}

// Opens the directory on first use and keeps the descriptor in the drive's entry. Callers must not
// close it, and it holds only until dos_change_directory replaces it. A failed open stores -1, so
// the next call tries again.
int current_dir_fd(int drive) {
  DriveEntry* entry = drive_entry(drive);
  if (!entry) return -1;
  if (!entry->cwd_handle.open()) {
    int fd = -1;
    std::string host = current_host_dir(*entry);
    device_retry(drive, false, [&] { return (fd = open_directory(host)) >= 0; });
    entry->cwd_handle = DirHandle(fd);
  }
  return entry->cwd_handle.fd();
}

}  // namespace dos

// Dropping the drive entries closes their directory handles, but the open_files list is merely
// forgotten. dos_close_all_files is what closes those streams, so it has to run before this.
void dos_reset() {
  dos_state = {};
}

// Reads items such as "D=/data; e = /mnt/x", which give D and E beside the default C. An item
// without "=", with a name that is not a single letter, or with a root not starting with "/" is
// skipped silently.
void dos_init(std::string_view drives_text, const std::string& host_cwd) {
  dos_state = {};
  dos_state.start_host_dir = normal_host_path(host_cwd.empty() ? "/" : host_cwd);
  set_drive('C', "/");
  while (!drives_text.empty()) {
    size_t end = drives_text.find(';');
    std::string_view item = trim(drives_text.substr(0, end));
    // After the last item the view becomes empty, which ends the loop.
    drives_text = end == std::string_view::npos ? std::string_view{} : drives_text.substr(end + 1);
    size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = trim(item.substr(0, equals));
    std::string_view root = trim(item.substr(equals + 1));
    if (name.size() != 1 || root.empty() || root[0] != '/') continue;
    char letter = upper_case(name[0]);
    if (letter < 'A' || letter > 'Z') continue;
    set_drive(letter, normal_host_path(root));
  }
  // Sorting moves the entries, so it comes before any pointer into the table is taken.
  std::sort(dos_state.drives.begin(), dos_state.drives.end(),
            [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });

  // The start drive is the one whose root holds the working directory; a
  // root given through a link is also compared in its real form.
  std::vector<std::string> rest;
  int drive = dos::drive_holding(dos_state.start_host_dir, &rest);
  // The number of path components in the deepest matching root so far; "/" has 0.
  size_t best_depth = 0;
  if (drive >= 0) {
    std::vector<std::string> root_parts;
    dos::apply_parts(dos::drive_entry(drive)->root, root_parts);
    best_depth = root_parts.size();
  }
  std::vector<std::string> cwd_parts;
  dos::apply_parts(dos_state.start_host_dir, cwd_parts);
  for (const DriveEntry& entry : dos_state.drives) {
    char real[PATH_MAX];
    if (!realpath(entry.root.c_str(), real)) continue;
    std::vector<std::string> root_parts;
    dos::apply_parts(real, root_parts);
    // Only a strictly deeper root may win, and a root longer than the working directory is dropped
    // before std::equal could read past its end. With D=/data linked to /mnt/disk and a working
    // directory of /mnt/disk/work, the real root has 2 components, so D wins over C=/ and starts
    // in "work".
    if (root_parts.size() <= best_depth || root_parts.size() > cwd_parts.size()) continue;
    if (!std::equal(root_parts.begin(), root_parts.end(), cwd_parts.begin())) continue;
    drive = entry.letter - 'A';
    best_depth = root_parts.size();
    rest.assign(cwd_parts.begin() + static_cast<std::ptrdiff_t>(best_depth), cwd_parts.end());
  }
  // C is in the table whatever the text says, so the entry dereferenced below exists.
  if (drive < 0) drive = 2;
  dos_state.current_drive = drive;
  dos::drive_entry(drive)->cwd_parts = rest;
}

int dos_current_drive() {
  check_break();
  return dos_state.current_drive;
}

bool dos_set_current_drive(int drive) {
  check_break();
  if (!dos::drive_entry(drive)) return false;
  dos_state.current_drive = drive;
  return true;
}

// 1 is A and 3 is C; 0 answers false here, although dos_free_space takes it as the current drive.
bool dos_drive_exists(int drive_number) {
  check_break();
  return drive_number >= 1 && dos::drive_entry(drive_number - 1) != nullptr;
}

std::string dos_current_directory() {
  return dos_current_directory(dos_state.current_drive);
}

std::string dos_current_directory(int drive) {
  check_break();
  const DriveEntry* entry = dos::drive_entry(drive);
  if (!entry) return "";
  return std::string(1, entry->letter) + ":\\" + cwd_text(entry->cwd_parts);
}

// Changes the directory of the drive the path names without making that drive current. Every check
// comes before the entry is touched, so a failure leaves the old directory and handle in place.
DosError dos_change_directory(std::string_view path) {
  check_break();
  dos::PathParts parts;
  if (path.empty()) return DosError::path_not_found;
  if (!dos::exact_entry_of_current_directory(path, parts) && !dos::parse_path(path, parts))
    return DosError::invalid_drive;
  std::string host;
  std::vector<std::string> resolved;
  if (!dos::resolve(parts, false, host, &resolved)) return DosError::path_not_found;
  struct stat info {};
  bool found =
      dos::device_retry(parts.drive, false, [&] { return stat(host.c_str(), &info) == 0; });
  if (!found || !S_ISDIR(info.st_mode)) return DosError::path_not_found;
  // On DOS every directory can be listed; one the host will not list is
  // refused here, so that the menu never lands where it can show nothing.
  if (access(host.c_str(), R_OK | X_OK) != 0) return DosError::access_denied;
  int fd = dos::open_directory(host);
  if (fd < 0) return DosError::access_denied;
  DriveEntry* entry = dos::drive_entry(parts.drive);
  // The parts and the handle change together: current_dir_fd answers an open handle without
  // comparing it with the parts.
  entry->cwd_parts = std::move(resolved);
  entry->cwd_handle = DirHandle(fd);
  return DosError::none;
}

namespace {

// Converts the host's free bytes to 32 KB clusters: 100 MB (104857600 bytes) gives 3200, while 10
// GB would give 327680 and is capped at 65535. The cap is applied in 64 bits, before the
// narrowing, so a huge volume cannot wrap to a small count. The outputs stay untouched on failure.
bool free_space_at(int drive, const std::string& host, uint32_t* sectors_per_cluster,
                   uint32_t* bytes_per_sector, uint32_t* free_clusters) {
  struct statvfs info {};
  if (!dos::device_retry(drive, false, [&] { return statvfs(host.c_str(), &info) == 0; }))
    return false;
  uint64_t free_bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  uint64_t clusters = free_bytes / (kBytesPerSector * kSectorsPerCluster);
  *sectors_per_cluster = kSectorsPerCluster;
  *bytes_per_sector = kBytesPerSector;
  *free_clusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, kMaxClusters));
  return true;
}

}  // namespace

// Measures at the drive's root, so another file system mounted further down is not what gets
// counted.
bool dos_free_space(int drive_number, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                    uint32_t* free_clusters) {
  check_break();
  int drive = drive_number == 0 ? dos_state.current_drive : drive_number - 1;
  const DriveEntry* entry = dos::drive_entry(drive);
  if (!entry) return false;
  return free_space_at(drive, entry->root, sectors_per_cluster, bytes_per_sector, free_clusters);
}

// Measures at the directory itself, which may lie on a different file system than the drive's
// root.
bool dos_free_space_of(std::string_view dos_dir, uint32_t* sectors_per_cluster,
                       uint32_t* bytes_per_sector, uint32_t* free_clusters) {
  check_break();
  std::string host;
  int drive = dos_state.current_drive;
  if (!dos::resolve_dos_path(dos_dir, false, host, &drive)) return false;
  return free_space_at(drive, host, sectors_per_cluster, bytes_per_sector, free_clusters);
}

bool host_free_space_of(const std::string& host_dir, uint32_t* sectors_per_cluster,
                        uint32_t* bytes_per_sector, uint32_t* free_clusters) {
  check_break();
  int drive = dos::drive_holding(host_dir, nullptr);
  if (drive < 0) return false;
  return free_space_at(drive, host_dir, sectors_per_cluster, bytes_per_sector, free_clusters);
}

namespace {

// File systems that show the kernel's state rather than files: their
// statfs magic numbers. Random display never wanders into them.
constexpr uint32_t kVirtualFileSystems[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x00001cd1,  // devpts
    0x958458f6,  // hugetlbfs
    0x00000187,  // autofs
    0x42494e4d,  // binfmt_misc
    0xde5e81e4,  // efivarfs
    0x6e736673,  // nsfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x07655821,  // resctrl
};
// Kept out of the list above because these file systems can hold ordinary files; they are refused
// only when is_devtmpfs confirms the mount.
constexpr uint32_t kTmpfsMagic = 0x01021994;
constexpr uint32_t kRamfsMagic = 0x858458f6;

// Whether the mount of the device `device` is a devtmpfs (which statfs
// tells as tmpfs), by the mount table of this process.
bool is_devtmpfs(dev_t device) {
  FILE* table = std::fopen("/proc/self/mountinfo", "re");
  // Without a mount table the answer is no, and the directory then counts as real.
  if (!table) return false;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
  bool found = false;
  char* line = nullptr;
  size_t capacity = 0;
  while (!found && getline(&line, &capacity, table) > 0) {
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [FIELDS] - TYPE SOURCE ..."
    std::string_view text(line);
    // In "25 1 0:6 / /dev rw - devtmpfs udev rw" the spaces are at 2, 4 and 8, so the third field
    // is the 3 characters from 5, "0:6". A missing space is carried on as npos, since npos + 1
    // would restart the search at 0.
    size_t first = text.find(' ');
    size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    size_t third = second == std::string_view::npos ? second : text.find(' ', second + 1);
    if (third == std::string_view::npos) continue;
    if (text.substr(second + 1, third - second - 1) != wanted) continue;
    // The number of optional fields varies, so the type is found by the separator. The space after
    // "devtmpfs" makes the whole type name match.
    size_t dash = text.find(" - ");
    found = dash != std::string_view::npos && text.substr(dash + 3).starts_with("devtmpfs ");
  }
  std::free(line);
  std::fclose(table);
  return found;
}

}  // namespace

// Takes one name within the current drive's directory, not a path. The parent is accepted without
// being opened.
bool dos_directory_is_real(std::string_view name) {
  check_break();
  if (name == "..") return true;
  if (name.empty() || name == "." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  int dir_fd = dos::current_dir_fd(dos_state.current_drive);
  if (dir_fd < 0) return false;
  // The entry itself, not where a link leads: a linked directory can lead
  // back up and round for ever.
  const std::string plain(name);
  int fd = openat(dir_fd, plain.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs volume {};
  struct stat info {};
  // Both queries use the one descriptor, so they describe the same directory even if the name is
  // changed meanwhile.
  bool real = fstatfs(fd, &volume) == 0 && fstat(fd, &info) == 0;
  close(fd);
  if (!real) return false;
  // The type of f_type differs between platforms; as unsigned 32 bits, values above 0x7fffffff
  // compare correctly too.
  const auto magic = static_cast<uint32_t>(volume.f_type);
  for (uint32_t virtual_fs : kVirtualFileSystems)
    if (magic == virtual_fs) return false;
  if ((magic == kTmpfsMagic || magic == kRamfsMagic) && is_devtmpfs(info.st_dev)) return false;
  return true;
}

// Gives the full 64-bit count, without the cluster rounding and the cap of just under 2 GB that
// free_space_at applies. A directory that no drive's root holds answers false.
bool host_free_bytes_of(const std::string& host_dir, uint64_t* bytes) {
  check_break();
  int drive = dos::drive_holding(host_dir, nullptr);
  if (drive < 0) return false;
  struct statvfs info {};
  if (!dos::device_retry(drive, false, [&] { return statvfs(host_dir.c_str(), &info) == 0; }))
    return false;
  *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

}  // namespace platform
