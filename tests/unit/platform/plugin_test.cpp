// Loadable code: only from places that nobody else can write.
#include "platform/plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace {

using skimmo_test::TempDir;

// Sets permission bits on a file and its directory, asks code_place_trusted for its verdict and
// reason, and then tries plugin_open on a real object. Every case has its own temporary
// directories, so no mode carries over to the next.
TEST(CodePlace, OnlyFilesAndDirectoriesNobodyElseCanWrite) {
  struct Case {
    const char* what;
    mode_t dir_mode;
    mode_t file_mode;
    bool linked_from_open_dir;  // the name is a link into a directory all can write
    bool trusted;
    const char* why;
  } cases[] = {
      {"private", 0755, 0644, false, true, ""},
      {"read only", 0500, 0444, false, true, ""},
      {"file writable by the group", 0755, 0664, false, false, "the file is writable by others"},
      {"file writable by all", 0755, 0646, false, false, "the file is writable by others"},
      {"directory writable by the group", 0775, 0644, false, false,
       "its directory is writable by others"},
      {"directory writable by all, sticky", 01777, 0644, false, false,
       "its directory is writable by others"},
      {"a link to a file in such a directory", 0755, 0644, true, false,
       "its directory is writable by others"},
  };
  for (const Case& c : cases) {
    TempDir tmp, open_dir;
    tmp.write("code.so", "x");
    std::string path = tmp.file("code.so");
    if (c.linked_from_open_dir) {
      // The link itself lies in a 0755 directory and only its target's directory is open to all,
      // so the refusal depends on following the link.
      open_dir.write("code.so", "x");
      ASSERT_EQ(chmod(open_dir.path().c_str(), 01777), 0);
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_EQ(symlink(open_dir.file("code.so").c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
    }
    // The directory's mode comes last: under 0500 an ordinary user could no longer create the file
    // in it.
    ASSERT_EQ(chmod(tmp.path().c_str(), c.dir_mode), 0);
    std::string why;
    EXPECT_EQ(platform::code_place_trusted(path, &why), c.trusted) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
    // Write permission is given back so that the contents can be deleted.
    chmod(tmp.path().c_str(), 0755);
    chmod(open_dir.path().c_str(), 0755);
  }
}

TEST(CodePlace, NothingLoadsFromWhatIsNoFile) {
  TempDir tmp;
  tmp.mkdir("dir.so");
  std::string why;
  EXPECT_FALSE(platform::code_place_trusted(tmp.file("missing.so"), &why));
  EXPECT_FALSE(platform::code_place_trusted(tmp.file("dir.so"), &why));
  EXPECT_FALSE(platform::code_place_trusted("", &why));
}

TEST(CodePlace, AnObjectFromAnOpenPlaceIsNeverLoaded) {
  // The tests' marking driver leaves a file the moment it is loaded.
  TempDir tmp, marks;
  std::ifstream in(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/mark.so", std::ios::binary);
  tmp.write("mark.so", std::string(std::istreambuf_iterator<char>(in), {}));
  // Set before the first attempt, so a missing mark shows that the object's code never ran.
  setenv("SKIMMO_TEST_MARK", marks.file("loaded").c_str(), 1);
  ASSERT_EQ(chmod(tmp.file("mark.so").c_str(), 0666), 0);
  EXPECT_EQ(platform::plugin_open(tmp.path(), "mark.so"), nullptr);
  EXPECT_FALSE(marks.exists("loaded"));
  ASSERT_EQ(chmod(tmp.file("mark.so").c_str(), 0644), 0);
  // Only the mode has changed from 0666 to 0644, which ties the earlier refusal to the
  // permissions. The upper-case name also has to find mark.so.
  platform::Plugin* plugin = platform::plugin_open(tmp.path(), "MARK.SO");
  EXPECT_NE(plugin, nullptr);
  EXPECT_TRUE(marks.exists("loaded"));
  platform::plugin_close(plugin);
  unsetenv("SKIMMO_TEST_MARK");
}

}  // namespace
