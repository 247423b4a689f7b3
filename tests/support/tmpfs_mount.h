#pragma once
// A small file system of its own for a test: a tmpfs mounted at a fresh
// directory (where the test may mount one: as root with the right), so that
// a full disk or a read-only file system can be met for real.

#include <string>

namespace skimmo_test {

class TmpfsMount {
 public:
  // Mounts a tmpfs of `size_kb` kilobytes; mounted() says whether it worked.
  explicit TmpfsMount(int size_kb);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Mounts it again read-only, the files in it kept.
  bool make_read_only();
  // Fills the free space with one file, so that the next write finds no room.
  void fill();

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace skimmo_test
