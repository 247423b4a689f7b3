// The real binary on the headless host: a change of drive leaves no name of
// the old directory in the Last Ten list.
#include <gtest/gtest.h>

#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

TEST(DrivesMenuE2e, ADriveChangeEmptiesTheLastTenList) {
  skimmo_test::TempDir here, other;
  const std::string gif = testsupport::solid_gif_text(8, 8, 3, testsupport::colour_palette(16));
  here.write("a.gif", gif);
  // A namesake on the other drive, which a stale list would open.
  other.write("a.gif", gif);
  // View a.gif, leave the viewer, change to E: (right of C: in the drives
  // menu), then open the Last Ten window.
  skimmo_test::RunResult r =
      skimmo_test::run_skimmo({.input = "Down Enter Esc Alt-D Right Enter Alt-L Enter Esc Esc",
                               .env = {{"SKIMMO_DRIVES", "E=" + other.path()}},
                               .cwd = here.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const skimmo_test::Dump* window = nullptr;
  for (const auto& d : r.dumps)
    if (d.text.find("Last Ten") != std::string::npos) window = &d;
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window->row(0).find("[ E:\\ ]"), std::string::npos) << window->row(0);
  for (int row = 8; row <= 17; ++row)
    EXPECT_EQ(window->row(row).find("a.gif"), std::string::npos) << row << window->row(row);
  // Enter in the empty window opens nothing.
  int shown = 0;
  for (const auto& d : r.dumps) shown += d.graphics;
  EXPECT_EQ(shown, 1);
}

}  // namespace
