// The drive table: start drive and directory, per-drive current directories,
// directory changes, the drive test and free space.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

#include "platform/dos_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using platform::DosError;
using skimmo_test::TempDir;

class DosDrives : public ::testing::Test {
 protected:
  // The drive table is shared by the whole process, so each test sets up its own with dos_init and
  // it is reset here before the next one.
  void TearDown() override { platform::dos_reset(); }
  TempDir tmp;
};

TEST_F(DosDrives, TableFromTheDrivesText) {
  tmp.mkdir("pics/deep");
  tmp.mkdir("cd");
  // Blanks around letters and roots are dropped and the small e counts as E. Empty items, a word
  // without a root, a digit as letter, a relative root and an empty root are passed over. C is in
  // the table although the text does not name it.
  platform::dos_init(
      " D = " + tmp.file("cd") + " ; e=" + tmp.file("pics") + ";;bogus;7=/x;F=rel;G=",
      tmp.file("pics/deep"));
  std::string letters;
  for (const auto& d : platform::dos_state.drives) letters += d.letter;
  EXPECT_EQ(letters, "CDE");
  // The longest root that holds the working directory wins.
  EXPECT_EQ(platform::dos_current_drive(), 4);
  EXPECT_EQ(platform::dos_current_directory(), "E:\\deep");
  EXPECT_EQ(platform::dos_current_directory(2), "C:\\");
  EXPECT_EQ(platform::dos_current_directory(3), "D:\\");
  EXPECT_EQ(platform::dos_current_directory(9), "");
  // This call counts from 1 for A: 3, 4 and 5 are the same C, D and E.
  for (int n = 1; n <= 26; ++n)
    EXPECT_EQ(platform::dos_drive_exists(n), n == 3 || n == 4 || n == 5) << n;
}

TEST_F(DosDrives, StartOnCWhenNoOtherRootHoldsTheDirectory) {
  tmp.mkdir("a/b");
  platform::dos_init("D=" + tmp.file("elsewhere"), tmp.file("a/b"));
  EXPECT_EQ(platform::dos_current_drive(), 2);
  // C is rooted at the top of the host's file system, so the whole host path follows the colon,
  // with its slashes turned.
  std::string expected = "C:" + tmp.file("a/b");
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(platform::dos_current_directory(), expected);
}

TEST_F(DosDrives, RootThroughALinkStillHoldsTheDirectory) {
  tmp.mkdir("real/sub");
  ASSERT_EQ(symlink(tmp.file("real").c_str(), tmp.file("link").c_str()), 0);
  // The root is named through the link and the working directory by its real path. The two texts
  // do not share a beginning, so they can match only once links are resolved.
  platform::dos_init("E=" + tmp.file("link"), tmp.file("real/sub"));
  EXPECT_EQ(platform::dos_current_directory(), "E:\\sub");
}

TEST_F(DosDrives, EachDriveKeepsItsOwnDirectory) {
  tmp.mkdir("d/One/Two");
  tmp.mkdir("e/X");
  platform::dos_init("D=" + tmp.file("d") + ";E=" + tmp.file("e"), tmp.file("d"));
  // Names are found whatever their case, and the directory is then reported as it is spelled on
  // disk.
  EXPECT_EQ(platform::dos_change_directory("one\\TWO"), DosError::none);
  EXPECT_EQ(platform::dos_current_directory(), "D:\\One\\Two");
  EXPECT_EQ(platform::dos_change_directory("E:x"), DosError::none);
  EXPECT_EQ(platform::dos_current_drive(), 3);  // the drive itself does not change
  EXPECT_EQ(platform::dos_current_directory(4), "E:\\X");
  ASSERT_TRUE(platform::dos_set_current_drive(4));
  EXPECT_EQ(platform::dos_current_directory(), "E:\\X");
  EXPECT_EQ(platform::dos_change_directory(".."), DosError::none);
  EXPECT_EQ(platform::dos_current_directory(), "E:\\");
  // D is not the current drive at this point, so the step up starts from its own One\Two and
  // leaves E alone.
  EXPECT_EQ(platform::dos_change_directory("D:.."), DosError::none);
  EXPECT_EQ(platform::dos_current_directory(3), "D:\\One");
  // Drive 0 is A and 25 is Z. Neither is in the table, and a refused change leaves the current
  // drive as it was.
  EXPECT_FALSE(platform::dos_set_current_drive(0));
  EXPECT_FALSE(platform::dos_set_current_drive(25));
  EXPECT_EQ(platform::dos_current_drive(), 4);
}

TEST_F(DosDrives, ChangeDirectoryFailures) {
  tmp.mkdir("d/sub");
  tmp.write("d/file.gif", "x");
  ASSERT_EQ(symlink(tmp.file("gone").c_str(), tmp.file("d/dangling").c_str()), 0);
  // M is in the table although its root does not exist, so changing to it is a missing path, while
  // Q, which has no entry, is an invalid drive.
  platform::dos_init("D=" + tmp.file("d") + ";M=" + tmp.file("missing-root"), tmp.file("d"));
  EXPECT_EQ(platform::dos_change_directory("nope"), DosError::path_not_found);
  EXPECT_EQ(platform::dos_change_directory("file.gif"), DosError::path_not_found);
  EXPECT_EQ(platform::dos_change_directory("dangling"), DosError::path_not_found);
  EXPECT_EQ(platform::dos_change_directory(""), DosError::path_not_found);
  EXPECT_EQ(platform::dos_change_directory("Q:\\"), DosError::invalid_drive);
  EXPECT_EQ(platform::dos_change_directory("M:\\"), DosError::path_not_found);
  // None of the failed changes may have moved the current directory.
  EXPECT_EQ(platform::dos_current_directory(), "D:\\");
}

TEST_F(DosDrives, UnlistableDirectoryCannotBeEntered) {
  tmp.mkdir("d/locked");
  // Search permission alone: the host would let a process change into this directory but not list
  // it, so the refusal needs a check of its own.
  chmod(tmp.file("d/locked").c_str(), 0100);
  auto check = [&] {
    platform::dos_init("D=" + tmp.file("d"), tmp.file("d"));
    EXPECT_NE(platform::dos_change_directory("locked"), DosError::none);
    EXPECT_EQ(platform::dos_current_directory(), "D:\\");
  };
  // Permission bits do not hold root back, so under root the check has to run as another user.
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tmp.path(), check);
  else
    check();
}

TEST_F(DosDrives, FreeSpaceIsCappedLikeDos) {
  platform::dos_init("D=" + tmp.path() + ";M=" + tmp.file("missing"), tmp.path());
  uint32_t spc = 0, bps = 0, clusters = 0;
  // Here 0 means the current drive and 1 is A, so 4 is D.
  ASSERT_TRUE(platform::dos_free_space(4, &spc, &bps, &clusters));
  // Multiplied in 64 bits, since a 32-bit product could wrap round and pass. With clusters of
  // 32768 bytes the cap allows at most 65535 of them.
  EXPECT_LE(uint64_t{spc} * bps * clusters, uint64_t{0x7FFFFFFF});
  EXPECT_EQ(spc * bps, 32768u);
  ASSERT_TRUE(platform::dos_free_space(0, &spc, &bps, &clusters));    // the current drive
  EXPECT_FALSE(platform::dos_free_space(1, &spc, &bps, &clusters));   // no A:
  EXPECT_FALSE(platform::dos_free_space(13, &spc, &bps, &clusters));  // a root that is missing
}

TEST_F(DosDrives, OnlyRealDirectoriesAreWanderedInto) {
  tmp.mkdir("here/real");
  tmp.mkdir("elsewhere");
  tmp.write("here/file.gif", "x");
  ASSERT_EQ(symlink(tmp.file("elsewhere").c_str(), tmp.file("here/linked").c_str()), 0);
  // This link leads to the same place as "..", yet it is refused because it is a link, while ".."
  // itself is accepted.
  ASSERT_EQ(symlink("..", tmp.file("here/up").c_str()), 0);
  platform::dos_init("D=" + tmp.path(), tmp.file("here"));
  struct Case {
    const char* name;
    bool real;
  } cases[] = {
      {"real", true},      {"..", true},       {"linked", false}, {"up", false},
      {"file.gif", false}, {"missing", false}, {".", false},      {"real/..", false},
  };
  // Being a directory is not enough: "." and "real/.." are directories and still refused.
  for (const Case& c : cases) EXPECT_EQ(platform::dos_directory_is_real(c.name), c.real) << c.name;
}

// Whether the mount table lists a file system of `type` at `point`.
bool mounted_as(const std::string& point, const std::string& type) {
  // Each line begins with source, mount point and type. The getline takes the rest of the line, so
  // that the next round starts on a new one.
  std::ifstream mounts("/proc/self/mounts");
  std::string source, at, kind, rest;
  while (mounts >> source >> at >> kind && std::getline(mounts, rest))
    if (at == point && kind == type) return true;
  return false;
}

TEST_F(DosDrives, VirtualFileSystemsAreNotWanderedInto) {
  platform::dos_init("", "/");
  int checked = 0;
  for (auto [name, type] : {std::pair{"proc", "proc"}, {"sys", "sysfs"}, {"dev", "devtmpfs"}}) {
    // A container may lack these mounts or have something else in their place, so a directory is
    // tested only if the mount table confirms its type.
    if (!mounted_as(std::string("/") + name, type)) continue;
    EXPECT_FALSE(platform::dos_directory_is_real(name)) << name;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no virtual file system is mounted here";
  // An ordinary directory must still pass; otherwise a function that refused everything would
  // satisfy the loop.
  EXPECT_TRUE(platform::dos_directory_is_real("usr"));
}

}  // namespace
