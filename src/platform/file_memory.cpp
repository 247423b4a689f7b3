// Memory in an unnamed file: O_TMPFILE where the file system has it, else a
// file whose name goes at once; its blocks are allocated before it is
// mapped, so a write through the mapping never meets a full disk.
#include "platform/file_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos_internal.h"
#include "platform/process.h"

namespace platform {

FileMemoryState file_memory_state;

namespace {

// An open file in `dir` with no name, or -1.
int unnamed_file(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/skimmo-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// The file's blocks for `bytes`: allocated where the file system can, else
// checked against its free room.
bool reserve_blocks(int fd, size_t bytes) {
  if (fallocate(fd, 0, 0, off_t(bytes)) == 0) return true;
  if (errno != EOPNOTSUPP) return false;
  struct statvfs info {};
  if (fstatvfs(fd, &info) != 0) return false;
  if (uint64_t(info.f_bavail) * info.f_frsize <= bytes) return false;
  return ftruncate(fd, off_t(bytes)) == 0;
}

}  // namespace

bool file_memory_map(std::string_view dos_dir, size_t bytes, FileMemory* out) {
  check_break();
  *out = {};
  if (bytes == 0) return false;
  std::string host;
  if (!dos::resolve_dos_path(dos_dir, false, host)) return false;
  const int fd = unnamed_file(host);
  if (fd < 0) return false;
  void* at = MAP_FAILED;
  if (reserve_blocks(fd, bytes))
    at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);  // the mapping keeps the file; it goes with the mapping
  if (at == MAP_FAILED) return false;
  *out = {static_cast<uint8_t*>(at), bytes};
  file_memory_state.held.push_back(*out);
  ++file_memory_state.made;
  return true;
}

void file_memory_drop(const FileMemory& memory, size_t offset, size_t length) {
  if (!memory.bytes || offset >= memory.size) return;
  length = std::min(length, memory.size - offset);
  // Whole pages around the bytes, and those just before them, which the
  // host's read-around may have mapped back in since they were given back:
  // a shared mapping loses nothing by it.
  constexpr size_t kReadAround = 256 << 10;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t start = (offset > kReadAround ? offset - kReadAround : 0) / page * page;
  const size_t end = std::min(memory.size, (offset + length + page - 1) / page * page);
  madvise(memory.bytes + start, end - start, MADV_DONTNEED);
}

void file_memory_unmap(FileMemory* memory) {
  if (!memory->bytes) return;
  munmap(memory->bytes, memory->size);
  std::erase_if(file_memory_state.held,
                [&](const FileMemory& m) { return m.bytes == memory->bytes; });
  *memory = {};
}

void file_memory_reset() {
  for (FileMemory& m : file_memory_state.held) munmap(m.bytes, m.size);
  file_memory_state = {};
}

}  // namespace platform
