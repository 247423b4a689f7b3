// The layer check itself: it passes on a tree whose includes and calls run
// down, and fails on an upward include, on a host that includes a layer, on
// a library that calls up, on a missing layer folder and on a missing library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

// Lowest layer first. The tests depend on this order: decode including store passes, while store
// including decode is reported as upward.
const std::vector<std::string> kLayers = {"platform", "store", "decode"};

// Runs the script through bash, with the options first and the layer names after them. An empty
// `options` therefore leaves only layer names on the command line, which the usage test relies on.
RunResult run_check(const std::vector<std::string>& options) {
  RunOptions o;
  o.binary = "/bin/bash";
  o.dumps = false;
  o.args = {std::string(SKIMMO_SOURCE_DIR) + "/tools/check_layers.sh"};
  o.args.insert(o.args.end(), options.begin(), options.end());
  o.args.insert(o.args.end(), kLayers.begin(), kLayers.end());
  return skimmo_test::run_skimmo(o);
}

// A small tree of three layers and a host whose includes all run down.
void write_clean_tree(const TempDir& tree) {
  tree.write("src/platform/video.h", "#pragma once\n");
  // The angle-bracket include is there to show that a system header is not taken for a layer's
  // file.
  tree.write("src/platform/video.cpp", "#include \"platform/video.h\"\n#include <cstdint>\n");
  tree.write("src/store/store.h", "#pragma once\n#include \"platform/video.h\"\n");
  tree.write("src/decode/decode.cpp",
             "#include \"store/store.h\"\n#include \"platform/video.h\"\n");
  tree.write("src/host/headless/host.cpp", "#include \"platform/video.h\"\n");
  // The headless host counts as lower than the rest of the host folder, so tty may include it. The
  // reverse is one of the planted failures below.
  tree.write("src/host/tty/tty.cpp", "#include \"host/headless/host.h\"\n");
  // main.cpp lies directly in src and may include layers and hosts alike. decode/decode.h and
  // host/tty/tty.h are never written, so a pass cannot depend on an included file being there.
  tree.write("src/main.cpp", "#include \"decode/decode.h\"\n#include \"host/tty/tty.h\"\n");
}

TEST(CheckLayers, PassesWhenEveryIncludeRunsDown) {
  TempDir tree;
  write_clean_tree(tree);
  RunResult r = run_check({"--source", tree.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Findings are printed on standard output, so a clean tree must leave it empty as well as give
  // status 0.
  EXPECT_EQ(r.out, "");
}

TEST(CheckLayers, FailsOnAPlantedUpwardInclude) {
  struct Case {
    const char* file;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"src/store/store.cpp", "#include \"store/store.h\"\n#include \"decode/decode.h\"\n",
       "store/store.cpp:2: includes decode/decode.h of decode, above store"},
      {"src/platform/video_bios.cpp", "  #  include \"store/store.h\" // spaced\n",
       "platform/video_bios.cpp:1: includes store/store.h of store, above platform"},
      {"src/host/headless/script.cpp", "#include \"store/store.h\"\n",
       "host/headless/script.cpp:1: includes store/store.h of store, above host_headless"},
      {"src/host/headless/dump.cpp", "#include \"host/tty/tty.h\"\n",
       "host/headless/dump.cpp:1: includes host/tty/tty.h of host, above host_headless"},
      {"src/store/uses_host.cpp", "#include \"host/headless/host.h\"\n",
       "store/uses_host.cpp:1: includes host/headless/host.h of host_headless, above store"},
      {"src/other/loose.cpp", "#include \"platform/video.h\"\n",
       "other/loose.cpp: in no layer's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh tree for each case, so that a file planted by one case cannot cause the failure
    // expected of the next.
    TempDir tree;
    write_clean_tree(tree);
    tree.write(c.file, c.text);
    RunResult r = run_check({"--source", tree.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST(CheckLayers, FailsOnAMissingLayerFolder) {
  TempDir tree;
  write_clean_tree(tree);
  // The whole folder goes, not just its header. This is reported on standard error, unlike an
  // upward include, though the status is 1 for both.
  skimmo_test::remove_tree(tree.file("src/store"));
  RunResult r = run_check({"--source", tree.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing layer folder"), std::string::npos) << r.err;
}

TEST(CheckLayers, FailsOnAMissingLibrary) {
  TempDir build;
  // The build directory is empty, and the message must name the platform library with its full
  // path.
  RunResult r = run_check({"--build", build.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing library: " + build.path() + "/libskimmo_platform.a"),
            std::string::npos)
      << r.err;
}

// Builds the libraries the check reads: each defines `void <name>_work()`
// and calls what `calls` lists for it. False when the compiler fails.
bool build_libraries(const TempDir& build,
                     const std::vector<std::pair<std::string, std::string>>& calls) {
  // With `set -e` the shell stops at the first command that fails, so the one exit status checked
  // at the end covers every compile and archive step.
  std::string script = "set -e; cd '" + build.path() + "'\n";
  // All seven libraries are built even when `calls` has nothing for them, because a missing
  // library is a failure of its own and would hide the result under test.
  for (const char* name :
       {"platform", "store", "decode", "host_headless", "host", "host_sdl", "host_x11"}) {
    std::string body;
    std::string declared;
    for (const auto& [from, to] : calls)
      if (from == name) {
        // The callee is declared but not defined here. Nothing is linked, so the object keeps an
        // undefined reference and an upward call builds as easily as a downward one. For {"store",
        // "decode"}, store.cpp declares decode_work() and calls it from store_work().
        declared += "void " + to + "_work();\n";
        body += "  " + to + "_work();\n";
      }
    const std::string source = declared + "void " + name + "_work() {\n" + body + "}\n";
    // The source sits between single quotes in the shell script, which works because the generated
    // text contains none.
    script += "printf '%s' '" + source + "' > " + name + ".cpp\n";
    script += std::string("c++ -c ") + name + ".cpp -o " + name + ".o\n";
    script += std::string("ar rcs libskimmo_") + name + ".a " + name + ".o\n";
  }
  RunOptions o;
  o.binary = "/bin/bash";
  o.dumps = false;
  o.args = {"-c", script};
  return skimmo_test::run_skimmo(o).status == 0;
}

TEST(CheckLayers, LinkedLibrariesPassWhenCallsRunDownAndFailOnAPlantedCallUp) {
  {
    TempDir build;
    ASSERT_TRUE(build_libraries(build, {{"decode", "store"},
                                        {"store", "platform"},
                                        {"host", "host_headless"},
                                        {"host_sdl", "platform"},
                                        {"host_x11", "host_sdl"}}));
    RunResult r = run_check({"--build", build.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
  }
  struct Case {
    std::pair<std::string, std::string> call;
    const char* message;
  };
  // The code is compiled as C++, so its symbols are mangled, yet the messages must show readable
  // names such as decode_work(). A host calling store counts as a call up, although the clean set
  // above lets host_sdl call platform.
  const Case cases[] = {
      {{"store", "decode"}, "store calls up into decode:\n  decode_work()"},
      {{"platform", "store"}, "platform calls up into store:\n  store_work()"},
      {{"host_headless", "host"}, "host_headless calls up into host:\n  host_work()"},
      {{"host", "store"}, "host calls up into store:\n  store_work()"},
      {{"host_sdl", "host_x11"}, "host_sdl calls up into host_x11:\n  host_x11_work()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir build;
    // The allowed call from decode to store stays in each build beside the planted one.
    ASSERT_TRUE(build_libraries(build, {{"decode", "store"}, c.call}));
    RunResult r = run_check({"--build", build.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST(CheckLayers, WithoutATreeToCheckIsAUsageError) {
  RunResult r = run_check({});
  // Neither --source nor --build is given. Status 2 keeps wrong usage apart from a failed check,
  // which gives 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

}  // namespace
