#pragma once
// DOS files and drives: drive letters mapped to host directories, DOS paths
// ("\" or "/", "X:") resolved case-insensitively, find-first/find-next,
// buffered binary and text files, and the other DOS file services.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// DOS error codes (the protocol's own numbers).
enum class DosError : int {
  none = 0,
  file_not_found = 2,
  path_not_found = 3,
  too_many_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  insufficient_memory = 8,
  invalid_drive = 15,
  current_directory = 16,
  no_more_files = 18,
  file_exists = 80,
};

// Critical-error codes handed to the device-error handler (the low byte of DI).
enum class CriticalError : int {
  write_protected = 0,
  drive_not_ready = 2,
  write_fault = 10,
  read_fault = 11,
  general_failure = 12,
};

// Find attributes.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// An open host directory, closed by its owner; move-only.
class DirHandle {
 public:
  DirHandle() = default;
  explicit DirHandle(int fd) : fd_(fd) {}
  DirHandle(DirHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct DriveEntry {
  char letter = 'C';  // 'A' to 'Z'
  std::string root;   // host directory of the drive's root, without a trailing "/" ("/" for C:)
  // Current directory below the root: its parts as the host spells them. A
  // part may hold "\" or be ".." literally; it is never split again.
  std::vector<std::string> cwd_parts;
  // The current directory itself, opened when it is entered or first
  // listed: listings and deletions go through it, so they reach that very
  // directory even when its path has since been renamed or replaced.
  DirHandle cwd_handle;
};

// One name of a directory as the find service sees it. Size and read-only
// bit are looked up only when a search returns the entry.
struct ListedName {
  const char* name = nullptr;  // the name's bytes in its listing's blocks, ended by a NUL
  uint8_t length = 0;          // bytes of the name (a host name has at most 255)
  uint8_t kind = 0;            // 0 not known yet, 1 file, 2 directory, 3 cannot be followed
  bool detailed = false;       // size and attributes below are filled
  uint8_t attributes = 0;
  uint32_t size = 0;
};
// The names of one directory: their bytes in blocks that never move (a
// moved listing keeps them, so views of its names stay valid), and an
// entry for each.
struct NameListing {
  std::vector<std::vector<char>> blocks;
  std::vector<ListedName> entries;  // in case-blind byte order
  std::string_view name(const ListedName& entry) const { return {entry.name, entry.length}; }
  const char* c_name(const ListedName& entry) const { return entry.name; }
};

// A directory read once and kept while a scan holds it (dos_keep_listing).
struct DirListing {
  bool held = false;     // a scan keeps listings between its find calls
  bool valid = false;    // `names` is the listing of `host_dir`
  bool at_root = false;  // the directory is its drive's root (no "." or "..")
  std::string host_dir;
  NameListing names;
};

struct File;  // a buffered file (below)

// Which file a name held when it was looked at: its device and inode. A
// freed inode number is soon given to a file made later, so the file is
// held (a path-only handle) while the identity lives, and where it cannot
// be held, the time its inode last changed tells the files apart too.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t changed_ns = 0;             // st_ctim, in nanoseconds since 1970
  std::shared_ptr<const int> holder;  // the handle that holds the file, closed with the last copy
};

struct DosState {
  std::vector<DriveEntry> drives;  // in letter order
  int current_drive = 2;           // 0 = A
  std::string start_host_dir;      // host working directory at start
  DirListing listing;              // the listing a scan holds
  uint32_t unique_counter = 0;     // varies the fresh names of unnamed files' fallback
  std::vector<File*> open_files;   // every file open now, for the end of a process
  // Host paths of the names a search handed out that hold "\" or ":": only
  // these are ever taken as a literal name of their directory.
  std::set<std::string> listed_literal;
};
extern DosState dos_state;

// Builds the drive table from SKIMMO_DRIVES-style text and the host working
// directory, and picks the start drive and its current directory. Entries
// that are not "X=/absolute/path" are passed over.
void dos_init(std::string_view drives_text, const std::string& host_cwd);
void dos_reset();

// Drives (0 = A).
int dos_current_drive();
bool dos_set_current_drive(int drive);
// IOCTL 44h/09h: succeeds for a drive that exists (drive number 1 = A).
bool dos_drive_exists(int drive_number);

// Current directory: "X:\PATH" of the current drive, or of `drive` (0 = A).
std::string dos_current_directory();
std::string dos_current_directory(int drive);
// Changes the current directory of the drive the path names (or the current
// drive); the current drive itself does not change. A directory that cannot
// be listed cannot be entered.
DosError dos_change_directory(std::string_view path);

// Path mapping. A DOS path (absolute, drive-relative or relative) to the host
// path it names, each part resolved case-insensitively; when the last part
// does not exist it is kept as typed (for creation). A path that begins with
// "/" and names no drive is a host absolute path, on the drive whose root
// holds it. Empty when a directory on the way does not exist or the drive is
// unknown.
std::string dos_to_host(std::string_view dos_path);
// The same for a path of the program's own (a side file, the swap
// directory): it is always read as a path, never as a name that the
// current directory lists.
std::string own_path_to_host(std::string_view dos_path);
// A host absolute path to the DOS path on the drive whose root holds it (the
// longest root wins). A relative path keeps its parts, "/" becoming "\".
std::string host_to_dos(std::string_view host_path);
// The program's own path as DOS sees it: the directory of the configuration
// file plus "SKIMMO.EXE", so that the side-file names derive from it.
std::string dos_program_path();

// A path named on the command line, taken as the host names it: relative
// to the working directory at start, "." and ".." applied (as the host
// applies them, through links). Kind none when nothing exists there.
struct HostArgumentPath {
  enum class Kind { none, file, directory };
  Kind kind = Kind::none;
  std::string path;  // absolute host path
};
HostArgumentPath host_argument_path(std::string_view argument);

// The one case-insensitive name lookup: the entry of `host_dir` that `name`
// names. An exact-case match wins, then the first case-blind match in byte
// order; none when nothing matches or the directory cannot be read.
std::optional<std::string> dos_match_name(const std::string& host_dir, std::string_view name);
// The same choice among given names (the lookup's rule on its own).
std::optional<std::string> pick_name_match(const std::vector<std::string>& names,
                                           std::string_view name);
// Case-blind comparison of two names (ASCII letters folded, then plain
// bytes so that the order is total): < 0, 0 or > 0.
int dos_name_compare(std::string_view a, std::string_view b);

// Find-first / find-next.
struct FindData {
  uint8_t attributes = 0;
  uint32_t size = 0;
  std::string name;  // the host's whole name
};
struct FindHandle {
  std::vector<FindData> matches;  // filled by find-first, in case-blind byte order
  size_t next = 0;
};
// The pattern is a DOS path whose last part may hold "*" and "?"; "*.EXT"
// matches the last extension of a name case-insensitively (".jpeg" counts as
// JPG). Entries with the hidden, system or directory bit are found only when
// the mask has that bit; read-only files are always found.
// What find-first fills in beside the name: everything DOS gives (size and
// the read-only bit, one look at each file found), or the names with their
// directory and hidden bits only, which the entry's type in the directory
// already tells, for a scan that needs no more.
enum class FindDetail : uint8_t { full, names };
DosError dos_find_first(std::string_view pattern, uint8_t attribute_mask, FindHandle& handle,
                        FindData& found, FindDetail detail = FindDetail::full);
DosError dos_find_next(FindHandle& handle, FindData& found);
// Whether a name matches a search pattern as find-first matches it.
bool dos_name_matches(std::string_view pattern, std::string_view name);
// The whole current directory for a scan that goes through it once: the
// entries find-first gives for "*.*" with the hidden and directory bits
// (".." but at a root, never "."), in the same order, each with its
// directory and hidden bits (FindDetail::names), the names' block handed
// to the caller whole. A kept listing of the directory is used up.
DosError dos_take_listing(NameListing& listing);
// While kept, every search of one directory is served from one reading of
// it (a scan's passes see one state of the directory); letting go drops it.
void dos_keep_listing(bool keep);

// Whether the directory `name` of the current directory is a real one to
// wander into: not a symbolic link, and not on a virtual file system
// (proc, sysfs, devtmpfs, cgroup and the like). ".." always is: the way
// back up.
bool dos_directory_is_real(std::string_view name);

// Access test (F_OK 0, W_OK 2, R_OK 4, as DOS access()); true when allowed.
bool dos_access(std::string_view path, int mode);
// Deletes the file of this name in the current directory (the directory that
// was listed, through its handle), spelled as the host spells it. Any listed
// name may be given, "\" in it included; a name with "/", "." or "..", and a
// directory, are refused.
DosError dos_delete(std::string_view name);
// The same, only while the name holds the file it held when `marked` was
// taken (dos_listed_identity): a file replaced, re-created or swapped in
// since is kept (access denied).
DosError dos_delete(std::string_view name, const FileIdentity& marked);
// The file that the name of the current directory (the directory that
// was listed) holds now, the name itself and not a link's target, held
// while the identity or a copy of it lives; not known when there is no
// such entry.
FileIdentity dos_listed_identity(std::string_view name);

// Free space of the file system that holds the directory `dos_dir`, in the
// figures and caps of dos_free_space; false when it cannot be found.
bool dos_free_space_of(std::string_view dos_dir, uint32_t* sectors_per_cluster,
                       uint32_t* bytes_per_sector, uint32_t* free_clusters);
// The same for a host directory (the swap directory).
bool host_free_space_of(const std::string& host_dir, uint32_t* sectors_per_cluster,
                        uint32_t* bytes_per_sector, uint32_t* free_clusters);
// A host directory's free bytes as the host counts them, without the DOS
// figures' 2 GB cap (the room the swap file really has).
bool host_free_bytes_of(const std::string& host_dir, uint64_t* bytes);

// Renames a file (DOS 56h): `to` is replaced when it exists, as the host
// does it, in one step.
DosError dos_rename(std::string_view from, std::string_view to);

// Free space of a drive (number 1 = A, 0 the current drive): false for an
// invalid drive. The figures are capped so that their product fits in 31
// bits, as DOS reported large disks.
bool dos_free_space(int drive_number, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                    uint32_t* free_clusters);

// Buffered files.
enum class FileMode {
  read,        // existing file, binary
  read_text,   // existing file, text ("\r\n" read as "\n", Ctrl-Z ends it)
  write,       // create or empty, binary
  write_text,  // create or empty, text
  read_write,  // existing file, binary
};
struct File;  // opaque
File* file_open(std::string_view dos_path, FileMode mode, size_t buffer_size = 8192);
// Creates a private (0600) file with no name in the host directory
// `host_dir`, opened for reading and writing: nobody sees it, and it is gone
// when it is closed, whatever ends the run, a kill included. Where the file
// system takes no unnamed file, it is made under a fresh name that is
// removed at once. Null when refused.
File* file_create_unnamed(const std::string& host_dir);
// A DOS path that opens the very file `file` again (its descriptor's link
// under /proc on drive C:), for an unnamed file that is read by name.
std::string file_reopen_path(const File* file);
// Replaces the host file `target` in one step with `size` bytes: they are
// written to a file with no name beside it, which is given the fixed name
// `staging` (in the same directory) only once it is whole on the medium,
// and is then renamed over `target`. Where the file system takes no unnamed
// file, `staging` is written directly. A test stop point `stop_point`
// (test_stop_point) lies between the writing and the naming. False when the
// new content could not be put in place: `target` is as it was and no
// staging file stays.
bool file_replace_whole(const std::string& target, std::string_view staging, const void* data,
                        size_t size, const char* stop_point);
// Removes a staging file that a killed run left beside `target` (see
// file_replace_whole); a directory of that name stays.
void remove_staging_file(const std::string& target, std::string_view staging);
void file_close(File* file);
// Closes every file still open, as DOS does when a process ends (a run that
// ended inside the program, in fuzzing).
void dos_close_all_files();
size_t file_read(File* file, void* buffer, size_t size);  // bytes read
int file_getc(File* file);                                // -1 at the end
// Reads a line as fgets: up to size - 1 characters, the "\n" kept. False at
// the end of the file with nothing read.
bool file_gets(File* file, char* buffer, int size);
size_t file_write(File* file, const void* buffer, size_t size);
bool file_seek(File* file, int64_t offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END
int64_t file_tell(File* file);
bool file_flush(File* file);
// Writes what waits and has the host put the file on its medium (fsync);
// false when either fails.
bool file_sync(File* file);
bool file_error(File* file);

}  // namespace platform
