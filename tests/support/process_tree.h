#pragma once
// The processes a test started beneath another (a terminal's shell and the
// program in it), so that the test can wait for them to be gone.

#include <sys/types.h>

#include <vector>

namespace skimmo_test {

// Every living process whose chain of parents leads to `root`.
std::vector<pid_t> descendants_of(pid_t root);
// Waits until each of `pids` is gone; after `timeout_ms`, kills those left.
void wait_until_gone(const std::vector<pid_t>& pids, int timeout_ms = 5000);

}  // namespace skimmo_test
