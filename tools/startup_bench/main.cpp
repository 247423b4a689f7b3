// startup-bench [N]: the program's start on the headless host, to its first
// wait for a key (the file menu of an empty side-file directory, ended there
// by the input script), beside starting `true`: the median of N starts each,
// in the same run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/summary.h"
#include "common/timing.h"

extern char** environ;

namespace {

// Starts `argv` with `env` added to the environment and waits for it; false
// when it cannot be started.
bool run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (char** e = environ; *e; ++e) vars.push_back(*e);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  // The side files on a memory file system where there is one: the run ends
  // with the statistics' durable save, whose flush to a disk (about 10 ms)
  // is not part of starting up.
  char home[] = "/dev/shm/skimmo-startup-XXXXXX";
  char disk_home[] = "/tmp/skimmo-startup-XXXXXX";
  char* made = mkdtemp(home);
  if (!made) made = mkdtemp(disk_home);
  if (!made) return 1;
  const std::vector<std::string> env = {"SKIMMO_HOST=headless", "SKIMMO_INPUT=Esc",
                                        std::string("SKIMMO_HOME=") + made};
  const std::vector<std::string> skimmo = {SKIMMO_BINARY, "-p" + std::string(made)};
  const std::vector<std::string> truth = {"/bin/true"};
  bool ok = true;
  // Warm the caches first.
  for (int i = 0; i < 5; ++i) ok = run(skimmo, env) && run(truth, {}) && ok;
  const double ours = bench::median_ms(runs, [&] { ok = run(skimmo, env) && ok; });
  const double theirs = bench::median_ms(runs, [&] { ok = run(truth, {}) && ok; });
  if (!ok) {
    std::fprintf(stderr, "startup-bench: cannot start %s\n", SKIMMO_BINARY);
    return 1;
  }
  std::printf("Start-up to the first wait for a key, headless, median of %d starts\n", runs);
  std::printf("skimmo %.3f ms, true %.3f ms: %.3f ms more than true, %.2fx its time\n", ours,
              theirs, ours - theirs, ours / theirs);
  bench::summary("start-up, headless (x true)", ours / theirs, "x", "");
  bench::summary("start-up, headless (ms over true)", ours - theirs, "ms", "< 4 ms");
  std::string command = std::string("rm -rf '") + made + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
