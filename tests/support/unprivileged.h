#pragma once
// Permission tests for a run as root: the check runs in a child process as
// the unprivileged user "nobody", who owns the test's files as a user would.

#include <functional>
#include <string>

namespace skimmo_test {

// True when the process runs as the super-user, whom permissions do not bind.
bool running_as_root();
// Runs `body` (with its own test assertions) in a child process that first
// gives the tree at `tree` to the user "nobody" and then becomes that user.
// Adds a test failure here when the child's assertions failed or it could
// not drop its privileges.
void run_as_unprivileged_user(const std::string& tree, const std::function<void()>& body);

}  // namespace skimmo_test
