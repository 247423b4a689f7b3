// The Debian packages each make target installs (tools/install-deps.sh):
// make run the viewer's build packages alone, make test and make bench
// theirs beside them. Nothing is installed here: the make targets are read
// with make -n, and the installer runs as a dry run against a package
// database that holds exactly the build packages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using skimmo_test::TempDir;

// Runs a shell command in the source tree; its status, with its standard
// output in `output`.
int shell(const std::string& command, std::string* output) {
  std::string text;
  FILE* pipe = popen(("cd '" SKIMMO_SOURCE_DIR "' && " + command).c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::set<std::string> listed(const std::string& set) {
  std::string out;
  EXPECT_EQ(shell("tools/install-deps.sh --list " + set, &out), 0) << out;
  std::vector<std::string> w = words(out);
  return {w.begin(), w.end()};
}

// The install-deps.sh calls `make -n TARGET` shows, with their arguments.
std::vector<std::string> installer_calls(const std::string& target, const TempDir& tree) {
  std::string out;
  EXPECT_EQ(shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n " + target + " BUILD='" +
                      tree.file("build") + "' ASAN_BUILD='" + tree.file("asan") + "'",
                  &out),
            0)
      << out;
  std::vector<std::string> calls;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (size_t at = line.find("tools/install-deps.sh"); at != std::string::npos)
      calls.push_back(line.substr(at));
  return calls;
}

TEST(DepsE2E, TheBuildPackagesHoldNoTestOrBenchPackage) {
  const std::set<std::string> build = listed("build"), test = listed("test"),
                              bench = listed("bench");
  ASSERT_FALSE(build.empty());
  EXPECT_TRUE(std::includes(test.begin(), test.end(), build.begin(), build.end()));
  EXPECT_TRUE(std::includes(bench.begin(), bench.end(), build.begin(), build.end()));
  for (const char* tool :
       {"libgtest-dev", "libgmock-dev", "xvfb", "xauth", "imagemagick", "tmux", "xdotool",
        "openbox", "x11-utils", "clang-format", "man-db", "desktop-file-utils", "libbenchmark-dev",
        "libgif-dev", "netpbm", "pngquant", "libspng-dev"})
    EXPECT_EQ(build.count(tool), 0u) << tool << " is not the viewer's";
  for (const char* tool : {"libgtest-dev", "xvfb", "clang-format"})
    EXPECT_EQ(test.count(tool), 1u) << tool;
  for (const char* tool : {"netpbm", "libgif-dev", "pngquant", "imagemagick"})
    EXPECT_EQ(bench.count(tool), 1u) << tool;
  std::string out;
  EXPECT_EQ(shell("tools/install-deps.sh --list everything 2>&1", &out), 2) << out;
}

TEST(DepsE2E, OnAMachineWithTheBuildPackagesMakeRunInstallsNothing) {
  TempDir tree;
  // dpkg-query as Debian's answers it, for a machine with the build
  // packages installed and nothing else.
  std::string installed;
  for (const std::string& p : listed("build")) installed += p + "\n";
  tree.write("installed", installed);
  tree.write("bin/dpkg-query",
             "#!/bin/sh\n"
             "grep -qx \"$3\" '" +
                 tree.file("installed") +
                 "' && printf 'install ok installed' && exit 0\n"
                 "exit 1\n");
  std::string out;
  ASSERT_EQ(shell("chmod +x '" + tree.file("bin/dpkg-query") + "'", &out), 0);
  const std::string path = "PATH='" + tree.file("bin") + "':\"$PATH\" ";

  struct Case {
    const char* target;
    const char* set;
    std::vector<std::string> missing;  // what the target's dry run would install
  } cases[] = {
      {"run", "build", {}},
      {"install", nullptr, {}},
      {"test", "test", {}},
      {"bench",
       "bench",
       {"feh", "imagemagick", "libbenchmark-dev", "libgif-dev", "libspng-dev", "netpbm", "pngquant",
        "xvfb"}},
  };
  std::set<std::string> test_only;
  for (const std::string& p : listed("test"))
    if (!listed("build").count(p)) test_only.insert(p);
  cases[2].missing.assign(test_only.begin(), test_only.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> calls = installer_calls(c.target, tree);
    if (!c.set) {
      EXPECT_TRUE(calls.empty()) << calls.front();
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::string("tools/install-deps.sh ") + c.set);
    ASSERT_EQ(shell(path + "tools/install-deps.sh --dry-run " + c.set, &out), 0) << out;
    std::vector<std::string> would = words(out);
    if (c.missing.empty()) {
      EXPECT_EQ(out, "") << "nothing is installed";
    } else {
      ASSERT_GE(would.size(), 2u) << out;
      EXPECT_EQ(would[0] + " " + would[1], "Would install:");
      std::vector<std::string> names(would.begin() + 2, would.end());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.missing) << out;
    }
  }
}

}  // namespace
