// The headless host's copy of the console on the process's own streams:
// plain "\n" line ends, as scripts and logs want them.
#include <gtest/gtest.h>

#include <string>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

TEST(HeadlessStreamsE2E, CopiedLinesEndInANewLineAlone) {
  TempDir dir;
  dir.write("SHOW.TXT", "nothere.gif\n-zz\n");
  for (bool show : {false, true}) {
    SCOPED_TRACE(show ? "command file" : "file menu");
    RunOptions o;
    o.cwd = dir.path();
    o.input = show ? "" : "Esc";
    if (show) o.args = {"-cSHOW.TXT"};
    // The fresh side-file directory has no SKIMMO.CFG: its message has
    // the console's "\n\r" line ends.
    RunResult r = skimmo_test::run_skimmo(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Error loading configuration file:  \n" + r.home +
                         "/SKIMMO.CFG\nUsing default colors.\n"),
              std::string::npos)
        << r.err;
    if (show)
      EXPECT_NE(r.err.find("Error accessing file:  NOTHERE.GIF\nUn-known argument:\n-ZZ\n\n"),
                std::string::npos)
          << r.err;
    else
      EXPECT_NE(r.out.find("Loading file names...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
  }
}

}  // namespace
