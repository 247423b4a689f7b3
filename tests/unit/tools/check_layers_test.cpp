// The layer check itself: it passes on a tree whose includes run down, and
// fails on an upward include, on a host that includes a layer, on a missing
// layer folder and on a missing library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

const std::vector<std::string> kLayers = {"platform", "store", "decode"};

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
  tree.write("src/platform/video.cpp", "#include \"platform/video.h\"\n#include <cstdint>\n");
  tree.write("src/store/store.h", "#pragma once\n#include \"platform/video.h\"\n");
  tree.write("src/decode/decode.cpp",
             "#include \"store/store.h\"\n#include \"platform/video.h\"\n");
  tree.write("src/host/headless/host.cpp", "#include \"platform/video.h\"\n");
  tree.write("src/host/tty/tty.cpp", "#include \"host/headless/host.h\"\n");
  tree.write("src/main.cpp", "#include \"decode/decode.h\"\n#include \"host/tty/tty.h\"\n");
}

TEST(CheckLayers, PassesWhenEveryIncludeRunsDown) {
  TempDir tree;
  write_clean_tree(tree);
  RunResult r = run_check({"--source", tree.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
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
  skimmo_test::remove_tree(tree.file("src/store"));
  RunResult r = run_check({"--source", tree.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing layer folder"), std::string::npos) << r.err;
}

TEST(CheckLayers, FailsOnAMissingLibrary) {
  TempDir build;
  RunResult r = run_check({"--build", build.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing library: " + build.path() + "/libskimmo_platform.a"),
            std::string::npos)
      << r.err;
}

TEST(CheckLayers, WithoutATreeToCheckIsAUsageError) {
  RunResult r = run_check({});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

}  // namespace
