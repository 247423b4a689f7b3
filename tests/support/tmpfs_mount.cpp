// A tmpfs of a given size for a test, removed with everything in it.
#include "support/tmpfs_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace skimmo_test {

TmpfsMount::TmpfsMount(int size_kb) {
  std::string base = (std::filesystem::temp_directory_path() / "skimmo-fs-XXXXXX").string();
  // An empty path_ tells the destructor that there is nothing to remove.
  if (!mkdtemp(base.data())) return;
  path_ = base;
  std::string options = "size=" + std::to_string(size_kb) + "k,mode=0777";
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  if (path_.empty()) return;
  // Detaches even while a file is still open there; the mount point must be unmounted before it
  // can be removed.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool TmpfsMount::make_read_only() {
  return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Writes until the file system at path_ is full, so it needs a mounted tmpfs.
void TmpfsMount::fill() {
  int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::vector<char> block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // A whole block may no longer fit where single bytes still do.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

}  // namespace skimmo_test
