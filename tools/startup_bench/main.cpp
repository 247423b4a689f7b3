// startup-bench [N [W]]: the program's start on the headless host, to its
// first wait for a key (the file menu of an empty side-file directory, ended
// there by the input script), beside starting `true`: the median of N starts
// each, in the same run. Then, where Xvfb and feh are installed, the time to
// the first picture of a JPEG operand in a window, beside feh's: the median
// of W starts each, in turn. `startup-bench --window [W]` measures only the
// window.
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
#include "startup_bench/window_start.h"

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

// The window's figures, beside feh's; a line saying why where they cannot
// be taken (no Xvfb or feh: not a failure).
void window_figures(int runs) {
  startup_bench::WindowFigures figures;
  std::string why;
  if (!startup_bench::measure_first_picture(runs, SKIMMO_BINARY, &figures, &why)) {
    std::printf("First picture in a window: not measured (%s)\n", why.c_str());
    return;
  }
  std::printf("First picture of a 640 x 480 JPEG in a window under Xvfb, median of %d starts\n",
              runs);
  std::printf("skimmo %.1f ms (min %.1f), feh %.1f ms (min %.1f): %.2fx feh's time\n",
              figures.skimmo_ms, figures.skimmo_min_ms, figures.feh_ms, figures.feh_min_ms,
              figures.skimmo_ms / figures.feh_ms);
  bench::summary("first picture, window (ms)", figures.skimmo_ms, "ms", "");
  bench::summary("first picture, window (x feh)", figures.skimmo_ms / figures.feh_ms, "x",
                 "<= 1.5x");
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kWindowRuns = 7;
  if (argc > 1 && std::string(argv[1]) == "--window") {
    window_figures(argc > 2 ? std::max(1, std::atoi(argv[2])) : kWindowRuns);
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int window_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kWindowRuns;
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
  const bool removed = std::system(command.c_str()) == 0;
  window_figures(window_runs);
  return removed ? 0 : 1;
}
