// Running a permission check as an ordinary user.
#include "support/unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace skimmo_test {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool give_tree(const std::string& tree) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // lchown changes a link itself, not its target.
  if (lchown(tree.c_str(), kNobody, kNogroup) != 0) return false;
  for (auto it = fs::recursive_directory_iterator(tree, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (lchown(it->path().c_str(), kNobody, kNogroup) != 0) return false;
  return !ec;
}

}  // namespace

bool running_as_root() {
  return geteuid() == 0;
}

void run_as_unprivileged_user(const std::string& tree, const std::function<void()>& body) {
  // Otherwise text still in the buffer would be copied by fork and printed twice.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // The order matters: changing owners, groups and the group id needs root, which setuid gives
    // up for good.
    if (!give_tree(tree) || setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 ||
        setuid(kNobody) != 0) {
      std::fprintf(stderr, "cannot become the user nobody\n");
      _exit(2);
    }
    body();
    std::fflush(stdout);
    // _exit skips the exit handlers inherited from the parent, hence the flush by hand. The
    // child's test results live in its own memory, so the status carries them: 1 for a failed
    // assertion.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check failed as the user nobody (see above)";
}

}  // namespace skimmo_test
