// Running the real binary for end-to-end tests.
#include "support/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace skimmo_test {

namespace fs = std::filesystem;

namespace {

// Runs the binary as a child process under the headless host. run_skimmo gives each run a
// temporary directory for its output and dumps, waits with a time limit, and gathers everything
// into a RunResult, whose dumps Dump::row and Dump::attr_at then read cell by cell. The result
// shares ownership of the directory, which is removed with the last copy, so its dump paths hold
// only as long as one lives. start_skimmo just starts a process and leaves the waiting to its
// caller, for instance through wait_until_stopped.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string make_temp_dir(const char* stem) {
  std::string base = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in `base` itself; on failure the result is empty.
  return mkdtemp(base.data()) ? base : "";
}

// Splits a UTF-8 text dump into rows of code points.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> rows;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) rows.push_back(line);
  return rows;
}

}  // namespace

RunTree::~RunTree() {
  // An empty path means that no directory was made, so there is nothing to remove.
  if (!path.empty()) remove_tree(path);
}

std::string Dump::row(int r) const {
  auto rows = lines_of(text);
  return r >= 0 && static_cast<size_t>(r) < rows.size() ? rows[static_cast<size_t>(r)] : "";
}

// The attribute dump has two hex digits for each cell: column 3 is read from characters 6 and 7,
// and column 79 needs a line of 160. A cell past the end of the dump gives -1, which no attribute
// can be.
int Dump::attr_at(int column, int r) const {
  auto rows = lines_of(attr);
  if (r < 0 || static_cast<size_t>(r) >= rows.size()) return -1;
  const std::string& line = rows[static_cast<size_t>(r)];
  if (static_cast<size_t>(column) * 2 + 2 > line.size()) return -1;
  return std::stoi(line.substr(static_cast<size_t>(column) * 2, 2), nullptr, 16);
}

RunResult run_skimmo(const RunOptions& o) {
  RunResult result;
  std::string work = make_temp_dir("skimmo-run");
  // Owned by the result from here on, so the directory is also removed when something below
  // throws.
  result.tree = std::make_shared<const RunTree>(work);
  std::string out_path = work + "/stdout", err_path = work + "/stderr";
  result.dump_dir = work + "/dumps";
  result.home = o.home.empty() ? work + "/home" : o.home;
  fs::create_directories(result.home);

  std::string binary = o.binary.empty() ? SKIMMO_BINARY : o.binary;
  std::vector<std::string> argv_s{binary};
  argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());

  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open(o.stdin_path.empty() ? "/dev/null" : o.stdin_path.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("SKIMMO_HOST", "headless", 1);
    setenv("SKIMMO_INPUT", o.input.c_str(), 1);
    setenv("SKIMMO_HOME", result.home.c_str(), 1);
    // Clears settings inherited from the caller's shell, which would otherwise change the outcome
    // of a run.
    unsetenv("SKIMMO_MACHINE");
    unsetenv("SKIMMO_DRIVES");
    unsetenv("SKIMMO_CLOCK");
    unsetenv("DISPLAY");
    if (o.dumps)
      setenv("SKIMMO_DUMP", result.dump_dir.c_str(), 1);
    else
      unsetenv("SKIMMO_DUMP");
    // Applied after the defaults above so that a test can override them; `unset` comes last and
    // wins over both.
    for (const auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    for (const std::string& name : o.unset) unsetenv(name.c_str());
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_s);
  int status = 0;
  for (;;) {
    // Polls instead of blocking because waitpid takes no time limit.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child killed by a signal gets 128 plus its number, so a run stopped at the time limit
  // normally shows 128 + 9 = 137; timed_out tells it from other kills.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  if (fs::exists(result.dump_dir)) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(result.dump_dir)) files.push_back(e.path());
    // Directory order is arbitrary. Sorting brings the files of one stem together, which the merge
    // below needs since it looks only at the last dump, and puts the dumps in order of name.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::string stem = f.stem().string();
      // A text screen has two files: "x.attr" sorts first and creates the Dump, then "x.txt" adds
      // its text to the same one.
      if (!result.dumps.empty() && result.dumps.back().name == stem) {
        Dump& d = result.dumps.back();
        if (f.extension() == ".txt") d.text = slurp(f.string());
        if (f.extension() == ".attr") d.attr = slurp(f.string());
        continue;
      }
      Dump d;
      d.name = stem;
      if (f.extension() == ".png") {
        d.graphics = true;
        d.png = f.string();
      }
      if (f.extension() == ".txt") d.text = slurp(f.string());
      if (f.extension() == ".attr") d.attr = slurp(f.string());
      result.dumps.push_back(std::move(d));
    }
  }
  return result;
}

// Returns right after the fork; the caller has to wait for the pid. Output is discarded, and a
// negative stdin_fd means empty input. SKIMMO_HOME and SKIMMO_INPUT are not set here, so they come
// from `env` or the test's own environment.
pid_t start_skimmo(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   int stdin_fd) {
  std::vector<std::string> argv_s{SKIMMO_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(stdin_fd >= 0 ? stdin_fd : null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("SKIMMO_HOST", "headless", 1);
    unsetenv("SKIMMO_DUMP");
    unsetenv("SKIMMO_STOP_AT");
    unsetenv("DISPLAY");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SKIMMO_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

bool wait_until_stopped(pid_t pid, int timeout_s) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  // WUNTRACED makes waitpid report a child that has stopped, not just one that has ended.
  while (waitpid(pid, &status, WNOHANG | WUNTRACED) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // False here means that the child ended instead of stopping, and it is already reaped. Only a
  // true result leaves a living process, which the caller must continue or kill.
  return WIFSTOPPED(status);
}

}  // namespace skimmo_test
