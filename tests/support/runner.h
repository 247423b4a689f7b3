#pragma once
// Runs the real skimmo binary on the headless host, as a script would.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace skimmo_test {

struct RunOptions {
  std::vector<std::string> args;           // after the program name
  std::string input;                       // SKIMMO_INPUT
  std::map<std::string, std::string> env;  // more variables (SKIMMO_MACHINE, TEMP, ...)
  std::vector<std::string> unset;          // variables removed last (SKIMMO_HOME, XDG_...)
  std::string cwd;                         // working directory ("" keeps the test's)
  std::string home;                        // SKIMMO_HOME ("" makes a fresh one)
  std::string stdin_path;                  // standard input ("" is /dev/null)
  bool dumps = true;                       // collect SKIMMO_DUMP frames
  int timeout_s = 120;
  std::string binary;  // "" for the built skimmo
};

struct Dump {
  std::string name;  // "0001"
  bool graphics = false;
  std::string text;  // text screen: one line a row
  std::string attr;  // its attributes, two hex digits a cell
  std::string png;   // graphics screen: path of the PNG (kept until the result goes)
  // Row `row` of a text dump.
  std::string row(int row) const;
  // The attribute byte of a cell of a text dump.
  int attr_at(int column, int row) const;
};

struct RunTree {
  explicit RunTree(std::string p) : path(std::move(p)) {}
  RunTree(const RunTree&) = delete;
  RunTree& operator=(const RunTree&) = delete;
  ~RunTree();
  std::string path;
};

struct RunResult {
  int status = -1;  // exit status; 128 + signal when killed
  bool timed_out = false;
  std::string out, err;
  std::vector<Dump> dumps;
  std::string dump_dir;  // where the frames are (removed with the result's temp tree)
  std::string home;      // the side-file directory used
  const Dump& last() const { return dumps.back(); }
  // The run's own temporary tree (output, dumps, a fresh home), removed when the
  // last copy of the result goes.
  std::shared_ptr<const RunTree> tree;
};

RunResult run_skimmo(const RunOptions& options);

// Starts the real binary on the headless host and returns at once, for a
// test that acts on the running program (stops, kills, replaces files): its
// standard streams on /dev/null (standard input `stdin_fd` when not -1),
// SKIMMO_DUMP, SKIMMO_STOP_AT and DISPLAY unset, then `env` set (the
// script, the home, a stop point), in `cwd`. The caller waits for it.
pid_t start_skimmo(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   int stdin_fd = -1);
// Waits until `pid` stops itself at its SKIMMO_STOP_AT point. False when it
// ended first, or did not stop within `timeout_s` (it is then killed).
bool wait_until_stopped(pid_t pid, int timeout_s = 60);

}  // namespace skimmo_test
