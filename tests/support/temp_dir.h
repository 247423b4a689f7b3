#pragma once
// A temporary directory removed with everything in it when the test ends.

#include <string>
#include <string_view>

namespace skimmo_test {

// Removes a tree with everything in it, read-only directories included.
void remove_tree(const std::string& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `name` inside the directory.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes a file (directories on the way are made).
  void write(std::string_view name, std::string_view bytes) const;
  void mkdir(std::string_view name) const;
  bool exists(std::string_view name) const;
  std::string read(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace skimmo_test
