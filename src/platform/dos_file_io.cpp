// Buffered files of the C run-time on DOS: binary and text streams over host
// file descriptors, create-unique files and the early unlink of an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos_internal.h"

namespace platform {

struct File {
  enum class State { idle, reading, writing };
  int fd = -1;
  int drive = 2;      // for the device-error handler
  bool text = false;  // "\r\n" read as "\n", Ctrl-Z ends the file
  bool can_write = false;
  State state = State::idle;
  std::vector<char> buffer;
  int64_t base = 0;      // file offset of buffer[0]
  size_t pos = 0;        // reading: next byte in the buffer
  size_t end = 0;        // reading: bytes in the buffer; writing: bytes waiting
  bool at_end = false;   // a read found the end of the file (or Ctrl-Z in text)
  bool failed = false;   // a read or write failed
  std::string host_dir;  // directory of the file, for the kept listing
};

namespace {

constexpr int kUniqueTries = 1000;
constexpr uint8_t kCtrlZ = 0x1A;

bool write_all(File* file, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = -1;
    bool ok = dos::device_retry(file->drive, true, [&] {
      do n = ::write(file->fd, data, size);
      while (n < 0 && errno == EINTR);
      return n >= 0;
    });
    if (!ok || n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t read_some(File* file, char* data, size_t size) {
  ssize_t n = -1;
  dos::device_retry(file->drive, false, [&] {
    do n = ::read(file->fd, data, size);
    while (n < 0 && errno == EINTR);
    return n >= 0;
  });
  return n;
}

// Writes what waits in the buffer; the stream becomes idle at its position.
bool flush_writes(File* file) {
  if (file->state != File::State::writing) return true;
  bool ok = write_all(file, file->buffer.data(), file->end);
  file->base += static_cast<int64_t>(file->end);
  file->end = 0;
  file->state = File::State::idle;
  if (!ok) file->failed = true;
  return ok;
}

// Leaves reading: the descriptor is moved back to the logical position.
void stop_reading(File* file) {
  if (file->state != File::State::reading) return;
  file->base += static_cast<int64_t>(file->pos);
  lseek(file->fd, file->base, SEEK_SET);
  file->pos = file->end = 0;
  file->state = File::State::idle;
}

// Refills the read buffer; false at the end of the file or on failure.
bool fill(File* file) {
  if (file->state == File::State::writing && !flush_writes(file)) return false;
  if (file->state == File::State::reading) file->base += static_cast<int64_t>(file->end);
  file->state = File::State::reading;
  file->pos = file->end = 0;
  ssize_t n = read_some(file, file->buffer.data(), file->buffer.size());
  if (n < 0) file->failed = true;
  if (n <= 0) {
    file->at_end = n == 0;
    return false;
  }
  file->end = static_cast<size_t>(n);
  return true;
}

int raw_getc(File* file) {
  if (file->state != File::State::reading || file->pos >= file->end)
    if (!fill(file)) return -1;
  return static_cast<uint8_t>(file->buffer[file->pos++]);
}

int raw_peek(File* file) {
  if (file->state != File::State::reading || file->pos >= file->end)
    if (!fill(file)) return -1;
  return static_cast<uint8_t>(file->buffer[file->pos]);
}

int text_getc(File* file) {
  if (file->at_end && file->text) return -1;
  int c = raw_getc(file);
  if (c == kCtrlZ) {
    file->at_end = true;
    return -1;
  }
  if (c == '\r' && raw_peek(file) == '\n') c = raw_getc(file);
  return c;
}

// Opens with O_NONBLOCK so that a pipe or device never stalls the open, and
// accepts regular files only.
int open_regular(const std::string& host, int flags, mode_t mode) {
  int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

File* make_file(int fd, int drive, bool text, bool can_write, size_t buffer_size,
                const std::string& host) {
  auto* file = new File;
  file->fd = fd;
  file->drive = drive;
  file->text = text;
  file->can_write = can_write;
  file->buffer.resize(std::max<size_t>(buffer_size, 1));
  file->host_dir = dos::host_parent(host);
  dos_state.open_files.push_back(file);
  return file;
}

}  // namespace

File* file_open(std::string_view dos_path, FileMode mode, size_t buffer_size) {
  check_break();
  bool writing = mode == FileMode::write || mode == FileMode::write_text;
  std::string host;
  int drive = dos_state.current_drive;
  if (!dos::resolve_dos_path(dos_path, writing, host, &drive)) return nullptr;
  int flags = mode == FileMode::read_write ? O_RDWR
              : writing                    ? O_WRONLY | O_CREAT | O_TRUNC
                                           : O_RDONLY;
  int fd = -1;
  if (!dos::device_retry(drive, writing || mode == FileMode::read_write,
                         [&] { return (fd = open_regular(host, flags, 0666)) >= 0; }))
    return nullptr;
  if (writing) dos::listing_changed(dos::host_parent(host));
  bool text = mode == FileMode::read_text || mode == FileMode::write_text;
  return make_file(fd, drive, text, mode != FileMode::read && mode != FileMode::read_text,
                   buffer_size, host);
}

namespace {

// Opens a directory to create files in (-1 and errno on failure).
int open_place(const std::string& host_dir) {
  return ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A file with no name in the directory `dir_fd` (O_TMPFILE); -1 and errno
// when the host or its file system does not make one.
int open_unnamed(int drive, int dir_fd) {
  int fd = -1;
  dos::device_retry(drive, true, [&] {
    fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd >= 0;
  });
  return fd;
}

// Whether a failed O_TMPFILE means that the file system cannot make one,
// rather than that the directory takes no file at all.
bool unnamed_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int drive_of_host(const std::string& host_path) {
  int drive = dos::drive_holding(host_path, nullptr);
  return drive >= 0 ? drive : dos_state.current_drive;
}

bool write_fd_all(int drive, int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = -1;
    bool ok = dos::device_retry(drive, true, [&] {
      do n = ::write(fd, at, size);
      while (n < 0 && errno == EINTR);
      return n >= 0;
    });
    if (!ok || n == 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  int result = -1;
  do result = ::fsync(fd);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

// Gives the unnamed file `fd` the name `name` in `dir_fd`.
bool link_unnamed(int fd, int dir_fd, const std::string& name) {
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc_path, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, the descriptor itself (a privilege some hosts grant).
  return ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0;
}

std::string last_name(const std::string& host_path) {
  return host_path.substr(host_path.rfind('/') + 1);
}

}  // namespace

File* file_create_unnamed(const std::string& host_dir) {
  check_break();
  if (host_dir.empty() || host_dir.find('\0') != std::string::npos) return nullptr;
  const int drive = drive_of_host(host_dir);
  int dir_fd = -1;
  if (!dos::device_retry(drive, false, [&] { return (dir_fd = open_place(host_dir)) >= 0; }))
    return nullptr;
  int fd = open_unnamed(drive, dir_fd);
  if (fd < 0 && unnamed_unsupported(errno)) {
    // A fresh name, exclusive and private, gone again at once.
    for (int attempt = 0; attempt < kUniqueTries && fd < 0; ++attempt) {
      uint32_t mix = static_cast<uint32_t>(clock_ms()) * 2654435761u ^
                     static_cast<uint32_t>(getpid()) * 40503u ^
                     (++dos_state.unique_counter * 0x9E3779B9u);
      char name[9];
      std::snprintf(name, sizeof name, "%08X", mix);
      fd = ::openat(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0 && ::unlinkat(dir_fd, name, 0) != 0) {
        // A name that cannot go could be left behind: not used.
        ::close(fd);
        ::close(dir_fd);
        return nullptr;
      }
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  ::close(dir_fd);
  if (fd < 0) return nullptr;
  return make_file(fd, drive, false, true, 8192, host_dir + "/");
}

std::string file_reopen_path(const File* file) {
  return "C:\\proc\\self\\fd\\" + std::to_string(file->fd);
}

bool file_replace_whole(const std::string& target, std::string_view staging, const void* data,
                        size_t size, const char* stop_point) {
  check_break();
  const std::string dir = dos::host_parent(target);
  const std::string stage(staging);
  const std::string name = last_name(target);
  if (stage.empty() || stage.find('/') != std::string::npos || name.empty()) return false;
  const int drive = drive_of_host(target);
  int dir_fd = -1;
  if (!dos::device_retry(drive, false, [&] { return (dir_fd = open_place(dir)) >= 0; }))
    return false;
  // The new content, whole on the medium, under the staging name.
  bool staged = false;
  bool fall_back = false;
  if (int fd = open_unnamed(drive, dir_fd); fd >= 0) {
    bool whole = write_fd_all(drive, fd, data, size);
    if (stop_point) test_stop_point(stop_point);
    if (whole) {
      ::unlinkat(dir_fd, stage.c_str(), 0);
      staged = link_unnamed(fd, dir_fd, stage);
      // A host that cannot name the file (no /proc): written again by name.
      fall_back = !staged;
    }
    ::close(fd);
  } else {
    fall_back = unnamed_unsupported(errno);
  }
  if (fall_back) {
    ::unlinkat(dir_fd, stage.c_str(), 0);
    if (int fd = ::openat(dir_fd, stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fd >= 0) {
      staged = write_fd_all(drive, fd, data, size);
      if (stop_point) test_stop_point(stop_point);
      ::close(fd);
      if (!staged) ::unlinkat(dir_fd, stage.c_str(), 0);
    }
  }
  // Then in place, in one step.
  bool done = staged && ::renameat(dir_fd, stage.c_str(), dir_fd, name.c_str()) == 0;
  if (staged && !done) ::unlinkat(dir_fd, stage.c_str(), 0);
  ::close(dir_fd);
  if (done) dos::listing_changed(dir);
  return done;
}

void remove_staging_file(const std::string& target, std::string_view staging) {
  const std::string stage(staging);
  if (stage.empty() || stage.find('/') != std::string::npos) return;
  const std::string dir = dos::host_parent(target);
  int dir_fd = open_place(dir);
  if (dir_fd < 0) return;
  struct stat info {};
  if (::fstatat(dir_fd, stage.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode) &&
      ::unlinkat(dir_fd, stage.c_str(), 0) == 0)
    dos::listing_changed(dir);
  ::close(dir_fd);
}

void file_close(File* file) {
  check_break();
  if (!file) return;
  flush_writes(file);
  ::close(file->fd);
  std::erase(dos_state.open_files, file);
  delete file;
}

void dos_close_all_files() {
  std::vector<File*> files;
  files.swap(dos_state.open_files);
  for (File* file : files) {
    ::close(file->fd);
    delete file;
  }
}

size_t file_read(File* file, void* buffer, size_t size) {
  check_break();
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  if (file->text) {
    while (done < size) {
      int c = text_getc(file);
      if (c < 0) break;
      out[done++] = static_cast<char>(c);
    }
    return done;
  }
  while (done < size) {
    if (file->state == File::State::reading && file->pos < file->end) {
      size_t n = std::min(size - done, file->end - file->pos);
      std::memcpy(out + done, file->buffer.data() + file->pos, n);
      file->pos += n;
      done += n;
      continue;
    }
    if (size - done >= file->buffer.size()) {
      // A large read goes straight into the caller's memory.
      if (file->state == File::State::writing && !flush_writes(file)) break;
      if (file->state == File::State::reading) {
        file->base += static_cast<int64_t>(file->end);
        file->pos = file->end = 0;
      }
      file->state = File::State::reading;
      ssize_t n = read_some(file, out + done, size - done);
      if (n < 0) file->failed = true;
      if (n <= 0) {
        file->at_end = n == 0;
        break;
      }
      file->base += n;
      done += static_cast<size_t>(n);
      continue;
    }
    if (!fill(file)) break;
  }
  return done;
}

int file_getc(File* file) {
  check_break();
  return file->text ? text_getc(file) : raw_getc(file);
}

bool file_gets(File* file, char* buffer, int size) {
  check_break();
  if (size <= 0) return false;
  int n = 0;
  while (n < size - 1) {
    int c = file_getc(file);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0;
}

size_t file_write(File* file, const void* data, size_t size) {
  check_break();
  if (!file->can_write) {
    file->failed = true;
    return 0;
  }
  stop_reading(file);
  file->state = File::State::writing;
  const auto* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    if (file->end == 0 && size - done >= file->buffer.size()) {
      // A large write goes straight from the caller's memory, as a large
      // read goes straight into it.
      const size_t rest = size - done;
      if (!write_all(file, in + done, rest)) {
        file->failed = true;
        return done;
      }
      file->base += static_cast<int64_t>(rest);
      return size;
    }
    size_t n = std::min(size - done, file->buffer.size() - file->end);
    std::memcpy(file->buffer.data() + file->end, in + done, n);
    file->end += n;
    done += n;
    if (file->end == file->buffer.size()) {
      if (!flush_writes(file)) return done - n;
      file->state = File::State::writing;
    }
  }
  return done;
}

bool file_seek(File* file, int64_t offset, int whence) {
  check_break();
  int64_t target = 0;
  if (whence == SEEK_SET) {
    target = offset;
  } else if (whence == SEEK_CUR) {
    target = file_tell(file) + offset;
  } else if (whence == SEEK_END) {
    if (!flush_writes(file)) return false;
    struct stat info {};
    if (fstat(file->fd, &info) != 0) return false;
    target = info.st_size + offset;
  } else {
    return false;
  }
  if (target < 0) return false;
  if (!flush_writes(file)) return false;
  if (lseek(file->fd, target, SEEK_SET) < 0) return false;
  file->state = File::State::idle;
  file->base = target;
  file->pos = file->end = 0;
  file->at_end = false;
  return true;
}

int64_t file_tell(File* file) {
  check_break();
  switch (file->state) {
    case File::State::reading:
      return file->base + static_cast<int64_t>(file->pos);
    case File::State::writing:
      return file->base + static_cast<int64_t>(file->end);
    case File::State::idle:
      break;
  }
  return file->base;
}

bool file_flush(File* file) {
  check_break();
  return flush_writes(file);
}

bool file_sync(File* file) {
  check_break();
  if (!flush_writes(file)) return false;
  int result = -1;
  do result = ::fsync(file->fd);
  while (result != 0 && errno == EINTR);
  if (result != 0) file->failed = true;
  return result == 0;
}

bool file_error(File* file) {
  return file->failed;
}

}  // namespace platform
