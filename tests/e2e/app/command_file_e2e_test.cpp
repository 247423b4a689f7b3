// Command-file shows on the real program: a line is upper-cased as a whole,
// so the show's screens and messages write the upper-cased names, and the
// case-blind lookup still finds files of any case.
#include <gtest/gtest.h>

#include <string>

#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

TEST(CommandFileNamesE2E, NamesOnTheScreensAreUpperCasedAndFoundInAnyCase) {
  TempDir dir;
  dir.write("file002.gif", testsupport::solid_gif_text(64, 48, 1, {0, 0, 0, 0, 200, 0}));
  dir.mkdir("more");
  dir.write("TL.TXT", "-pmore/nowhere\nmissing.gif    1\nfile002.gif    1\n");
  RunOptions o;
  o.args = {"-i", "-cTL.TXT"};
  // A key goes on after the failed directory change, the image's second
  // runs out, Enter leaves its read status.
  o.input = "'k' wait:1000 wait:1000 Enter";
  o.cwd = dir.path();
  RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;

  bool shown = false;
  const Dump* status = nullptr;
  for (const Dump& d : r.dumps) {
    shown = shown || d.graphics;
    if (!d.graphics && d.text.find("Image Read Status:") != std::string::npos) status = &d;
  }
  EXPECT_TRUE(shown) << "the lower-case file was found and shown";
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("Image:               FILE002.GIF"), std::string::npos)
      << status->text;
  EXPECT_NE(status->text.find("Read Ok"), std::string::npos) << status->text;
  EXPECT_EQ(status->text.find("file002.gif"), std::string::npos) << status->text;
  EXPECT_NE(r.err.find("Error accessing file:  MISSING.GIF\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error changing to directory:  MORE/NOWHERE\nPress any key."),
            std::string::npos)
      << r.err;
}

}  // namespace
