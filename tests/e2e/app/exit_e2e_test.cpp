// The real binary on the headless host: what the exit routine leaves on the
// screen, with and without memory.
#include <gtest/gtest.h>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::run_skimmo;

constexpr const char* kNotice = "Made by the SKIMMO developers.";

// The screen column at which `needle` starts in a UTF-8 row of a dump.
int column_of(const std::string& row, const std::string& needle) {
  size_t at = row.find(needle);
  if (at == std::string::npos) return -1;
  int column = 0;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
  return column;
}

TEST(ExitE2E, BannerAndAboutViewCarryTheSameMakersNotice) {
  skimmo_test::TempDir dir;
  auto r = run_skimmo({.input = "Alt-A Esc Esc", .cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 2u);
  // The About view: the notice at column 17, row 5 of the 80 x 25 screen.
  EXPECT_EQ(column_of(r.dumps[1].row(5), kNotice), 17) << r.dumps[1].row(5);
  // The banner: the notice at column 19 of its second line.
  EXPECT_EQ(column_of(r.last().row(2), kNotice), 19) << r.last().row(2);
}

TEST(ExitE2E, NoMemoryAtAllStillEndsWithTheBannerAndTheMessage) {
  skimmo_test::TempDir dir;
  auto r = run_skimmo({.input = "Esc", .env = {{"SKIMMO_MACHINE", "conv=100"}}, .cwd = dir.path()});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Insufficient memory.");
  ASSERT_FALSE(r.dumps.empty());
  const auto& last = r.last();
  EXPECT_EQ(last.row(1).substr(30, 19), "SKIMMO Version 7.00");
  EXPECT_EQ(column_of(last.row(2), kNotice), 19);
  // Written at the console's row 7 (1-based), column 1.
  EXPECT_EQ(last.row(6).find("Insufficient memory."), 0u) << last.text;
}

}  // namespace
