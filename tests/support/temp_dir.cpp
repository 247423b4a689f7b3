// Temporary directories for tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace skimmo_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the template must be a writable string; base then
  // holds the real path.
  std::string base = (fs::temp_directory_path() / "skimmo-test-XXXXXX").string();
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  path_ = base;
}

// Each directory gets its owner bits before increment() steps into it, so nested locked
// directories open up on the way down. Symbolic links are skipped, as the change would reach
// through them to their targets. Errors land in ec and are dropped, since a destructor calls this.
void remove_tree(const std::string& path) {
  std::error_code ec;
  // Make read-only test directories removable again.
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

TempDir::~TempDir() {
  remove_tree(path_);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  fs::path p = fs::path(path_) / std::string(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::mkdir(std::string_view name) const {
  fs::create_directories(fs::path(path_) / std::string(name));
}

bool TempDir::exists(std::string_view name) const {
  // symlink_status looks at the link itself, so a dangling link counts as existing.
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(path_) / std::string(name), ec));
}

// A file that cannot be opened reads as an empty string.
std::string TempDir::read(std::string_view name) const {
  std::ifstream in(fs::path(path_) / std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace skimmo_test
