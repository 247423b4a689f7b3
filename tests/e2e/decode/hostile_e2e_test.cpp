// Files of a few bytes that claim 32767 x 32767 on the real program with
// the default machine: each ends with its own read status or a picture
// (its rows beyond the heap in the swap file), and the run goes on to the
// menu; a WebP with a hole of 8 GB behind it is read up to its RIFF size.
#include <gtest/gtest.h>

#include <string>

#include "support/hostile_files.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;

struct HostileCase {
  testsupport::HostileFile file;
  bool picture;         // what the data gave is shown
  const char* message;  // the read-status message after it, or null for none
};

TEST(HostileFilesE2e, EachEndsWithItsStatusOrAPictureAndTheMenuFollows) {
  // The progressive JPEG decodes for half a minute: the interruption tests
  // stop it instead.
  const HostileCase cases[] = {
      {testsupport::hostile_gif(), true, nullptr},
      {testsupport::hostile_bmp(), false, "Error reading file"},
      {testsupport::hostile_pcx(), true, "Unexpected end of file"},
      {testsupport::hostile_png(), false, "Error reading file"},
      {testsupport::hostile_grey_jpeg(), true, nullptr},
      {testsupport::hostile_animated_webp(), false, "Insufficient Memory"},
      {testsupport::hostile_sparse_webp(), true, nullptr},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.file.name);
    skimmo_test::TempDir dir, temp;
    ASSERT_TRUE(testsupport::write_hostile_file(c.file, dir.path()));
    RunOptions o;
    o.args = {dir.file(c.file.name)};
    o.cwd = dir.path();
    o.input = "Esc Esc Esc";
    o.env = {{"TEMP", temp.path()}};
    o.unset = {"SKIMMO_MACHINE"};
    const RunResult r = skimmo_test::run_skimmo(o);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.dumps.empty());
    bool pictures = false, status_screen = false, menu = false;
    for (const skimmo_test::Dump& d : r.dumps) {
      pictures |= d.graphics;
      menu |= !d.graphics && d.text.find("File Count:") != std::string::npos;
      status_screen |= !d.graphics && d.text.find("Image Read Status:") != std::string::npos &&
                       c.message && d.text.find(c.message) != std::string::npos;
    }
    EXPECT_EQ(pictures, c.picture);
    EXPECT_EQ(status_screen, c.message != nullptr);
    EXPECT_TRUE(menu) << "the menu follows";
  }
}

}  // namespace
