// The real binary on the headless host: the menus follow the text mode that
// the return from the viewer sets.
#include <gtest/gtest.h>

#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

TEST(TextGeometryE2e, FiftyRowMenusAfterTheFirstImageWithL) {
  skimmo_test::TempDir dir;
  dir.write("a.gif", testsupport::solid_gif_text(8, 8, 1, testsupport::colour_palette(16)));
  skimmo_test::RunResult r = skimmo_test::run_skimmo(
      {.args = {"-l"}, .input = "Down Enter Esc F1 Esc Esc", .cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Before any image the menu is in the 25-row mode of the start-up.
  ASSERT_FALSE(r.dumps.empty());
  EXPECT_NE(r.dumps[0].row(24).find("File Count:"), std::string::npos);
  // After it, the bottom line is the 50th row, and the help box is placed by it.
  size_t viewed = 0;
  while (viewed < r.dumps.size() && !r.dumps[viewed].graphics) ++viewed;
  ASSERT_LT(viewed + 2, r.dumps.size());
  const skimmo_test::Dump& menu = r.dumps[viewed + 1];
  EXPECT_NE(menu.row(49).find("File Count:"), std::string::npos) << menu.text;
  EXPECT_EQ(menu.row(24).find("File Count:"), std::string::npos);
  EXPECT_NE(menu.row(49).find("\xE2\x94\x94"), std::string::npos);  // the frame's corner
}

}  // namespace
