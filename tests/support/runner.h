#pragma once
// Runs the real skimmo binary on the headless host, as a script would.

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

}  // namespace skimmo_test
