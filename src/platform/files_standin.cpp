// Stand-in for the DOS file layer until it lands: one drive C: on "/", host
// paths as they are.
#include <unistd.h>

#include <cstdio>

#include "platform/dos_files.h"

namespace platform {

// Maps the DOS file calls onto the host's C and POSIX calls, with C: standing for the host's root.
// Paths come in through dos_to_host, which only strips the drive and turns the slashes, and go
// back out through dos_current_directory or host_to_dos. A File wraps one stdio stream: file_open
// makes it, the other calls pass its stream on, and file_close ends it. Directory searches,
// deletion, free space and unique files answer with a fixed failure.
DosState dos_state;
struct File {
  std::FILE* f;
};

void dos_init(std::string_view, const std::string& host_cwd) { dos_state.start_host_dir = host_cwd; }
void dos_reset() { dos_state = {}; }
// Counted from 0, so 2 is C:, while dos_drive_exists below counts from 1 and knows C: as 3.
int dos_current_drive() { return 2; }
bool dos_set_current_drive(int drive) { return drive == 2; }
bool dos_drive_exists(int drive_number) { return drive_number == 3; }
std::string dos_current_directory() {
  char buffer[4096];
  // When getcwd fails the root stands in, giving "C:\".
  std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
  for (char& c : cwd) if (c == '/') c = '\\';
  return "C:" + cwd;
}
std::string dos_current_directory(int) { return dos_current_directory(); }
std::string dos_to_host(std::string_view dos_path) {
  std::string p(dos_path);
  // The drive letter is dropped whichever it is: "C:\A\B" becomes "/A/B". A path with no leading
  // backslash stays relative to the process's current directory.
  if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
  for (char& c : p) if (c == '\\') c = '/';
  return p;
}
std::string host_to_dos(std::string_view host_path) {
  std::string p(host_path);
  for (char& c : p) if (c == '/') c = '\\';
  return "C:" + p;
}
std::string dos_program_path() { return "C:\\SKIMMO.EXE"; }
DosError dos_change_directory(std::string_view path) {
  return chdir(dos_to_host(path).c_str()) == 0 ? DosError::none : DosError::path_not_found;
}
DosError dos_find_first(std::string_view, uint8_t, FindHandle&, FindData&) { return DosError::no_more_files; }
DosError dos_find_next(FindHandle&, FindData&) { return DosError::no_more_files; }
bool dos_access(std::string_view path, int) { return access(dos_to_host(path).c_str(), F_OK) == 0; }
DosError dos_delete(std::string_view) { return DosError::access_denied; }
bool dos_free_space(int, uint32_t*, uint32_t*, uint32_t*) { return false; }
File* file_open(std::string_view dos_path, FileMode mode, size_t) {
  // "w" empties a file that exists already; every mode but the two write modes opens for reading.
  const char* m = mode == FileMode::write || mode == FileMode::write_text ? "w" : "r";
  std::FILE* f = std::fopen(dos_to_host(dos_path).c_str(), m);
  return f ? new File{f} : nullptr;
}
File* file_create_unique(std::string&) { return nullptr; }
void file_close(File* file) {
  // Null is allowed here only; the other stream calls use the file unchecked.
  if (!file) return;
  std::fclose(file->f);
  delete file;
}
// An element size of 1 makes the result a count of bytes, so a short read shows how many arrived.
size_t file_read(File* file, void* buffer, size_t size) { return std::fread(buffer, 1, size, file->f); }
int file_getc(File* file) { return std::fgetc(file->f); }
bool file_gets(File* file, char* buffer, int size) { return std::fgets(buffer, size, file->f) != nullptr; }
size_t file_write(File* file, const void* buffer, size_t size) { return std::fwrite(buffer, 1, size, file->f); }
bool file_seek(File* file, int64_t offset, int whence) { return std::fseek(file->f, offset, whence) == 0; }
int64_t file_tell(File* file) { return std::ftell(file->f); }
bool file_flush(File* file) { return std::fflush(file->f) == 0; }
bool file_error(File* file) { return std::ferror(file->f) != 0; }
bool file_unlink_open(File*, std::string_view) { return false; }

}  // namespace platform
