#pragma once
// Runs the real skimmo binary on the headless host, as a script would.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace skimmo_test {

struct RunOptions {
  std::vector<std::string> args;            // after the program name
  std::string input;                        // SKIMMO_INPUT
  std::map<std::string, std::string> env;   // more variables (SKIMMO_MACHINE, TEMP, ...)
  std::vector<std::string> unset;           // variables removed last (SKIMMO_HOME, XDG_...)
  std::string cwd;                          // working directory ("" keeps the test's)
  std::string home;                         // SKIMMO_HOME ("" makes a fresh one)
  bool dumps = true;                        // collect SKIMMO_DUMP frames
  int timeout_s = 120;
  std::string binary;                       // "" for the built skimmo
};

struct Dump {
  std::string name;   // "0001"
  bool graphics = false;
  std::string text;   // text screen: one line a row
  std::string attr;   // its attributes, two hex digits a cell
  std::string png;    // graphics screen: path of the PNG (kept until the result goes)
  // Row `row` of a text dump.
  std::string row(int row) const;
  // The attribute byte of a cell of a text dump.
  int attr_at(int column, int row) const;
};

struct RunResult {
  int status = -1;             // exit status; 128 + signal when killed
  bool timed_out = false;
  std::string out, err;
  std::vector<Dump> dumps;
  std::string dump_dir;        // where the frames are (removed with the result's temp tree)
  std::string home;            // the side-file directory used
  std::shared_ptr<const std::string> work_tree;  // the run's temp tree, removed with the last copy
  const Dump& last() const { return dumps.back(); }
};

RunResult run_skimmo(const RunOptions& options);

}  // namespace skimmo_test
