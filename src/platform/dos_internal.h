#pragma once
// Shared pieces of the DOS file layer: path parsing, resolution against the
// drive table, and the device-error retry loop.

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/process.h"

namespace platform::dos {

// A DOS path taken apart: the drive and the parts below its root, with "."
// and ".." already applied.
struct PathParts {
  int drive = -1;  // 0 = A
  std::vector<std::string> parts;
};

// The drive's entry in the table, or null.
DriveEntry* drive_entry(int drive);
// The drive whose root holds the host absolute path `host_path` (the longest
// root wins), with the rest of the path in `rest`; -1 when none does.
int drive_holding(std::string_view host_path, std::vector<std::string>* rest);
// Splits at "\" and "/" and applies "." and ".." to `parts` (never above the root).
void apply_parts(std::string_view text, std::vector<std::string>& parts);
// Splits a DOS path; false when it names a drive that does not exist.
bool parse_path(std::string_view path, PathParts& out);
// `root` joined with `parts` by "/".
std::string join_host(const std::string& root, const std::vector<std::string>& parts);

// Resolves the parts case-insensitively below the drive's root. When
// `last_may_be_missing`, a last part that does not exist is kept as typed.
// Fills `host` and, when given, `resolved` (the parts as the host spells
// them). False when a part on the way does not exist.
bool resolve(const PathParts& path, bool last_may_be_missing, std::string& host,
             std::vector<std::string>* resolved = nullptr);
// A name that a search of the current directory handed out and that it
// holds exactly as spelled, even one with "\" or ":" in it, as a path;
// false when there is no such entry, when no search listed it, or when the
// name, read as a path, reaches a place of the program's own (the side
// files' directories): those are never looked up as names of the
// current directory.
bool exact_entry_of_current_directory(std::string_view name, PathParts& out);
// Parses and resolves in one step (a listed entry of the current directory first); the drive in
// `drive` (for device errors).
bool resolve_dos_path(std::string_view dos_path, bool last_may_be_missing, std::string& host,
                      int* drive = nullptr);

// True for host errors that are device failures (EIO, ENOMEDIUM, ENXIO).
bool is_device_errno(int error, bool writing);
CriticalError critical_code(int error, bool writing);

// Runs `op` (which returns true on success and sets errno on failure) until
// it succeeds, fails with an ordinary error, or a device failure is answered
// with Ignore (or Abort, when the handler comes back at all).
template <class Op>
bool device_retry(int drive, bool writing, Op op) {
  for (;;) {
    if (op()) return true;
    int error = errno;
    if (!is_device_errno(error, writing)) return false;
    int answer = raise_device_error(static_cast<int>(critical_code(error, writing)), drive, true);
    errno = error;
    if (answer != 1) return false;
  }
}

// Opens a host directory for reading (-1 and errno on failure).
int open_directory(const std::string& host);
// The host path of a drive's current directory, from its parts.
std::string current_host_dir(const DriveEntry& entry);
// The handle of a drive's current directory, opened now when it is not yet
// (the start directory); -1 when it cannot be opened.
int current_dir_fd(int drive);

// Drops the kept listing when the directory `host_dir` changes.
void listing_changed(const std::string& host_dir);
// The directory part of a host path ("/" for a name in the root).
std::string host_parent(const std::string& host_path);

}  // namespace platform::dos
