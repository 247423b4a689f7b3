// The DOS path layer: the case-insensitive lookup, parsing, and the mapping
// between DOS and host paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos_files.h"
#include "platform/dos_internal.h"
#include "platform/process.h"
#include "platform/side_files.h"
#include "support/temp_dir.h"

namespace {

using platform::DosError;
using skimmo_test::TempDir;

class DosPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.mkdir("c/pics/Sub");
    tmp.mkdir("e");
    tmp.write("c/pics/Photo.GIF", "x");
    tmp.write("c/pics/photo.gif", "y");
    tmp.write("c/pics/Notes.txt", "z");
    tmp.write("e/top.bmp", "b");
    platform::dos_init("D=" + tmp.file("c") + ";e=" + tmp.file("e") + "/", tmp.file("c/pics"));
  }
  void TearDown() override { platform::dos_reset(); }
  TempDir tmp;
};

TEST(PickNameMatch, ExactCaseWinsThenFirstInByteOrder) {
  struct Case {
    std::vector<std::string> names;
    std::string wanted;
    const char* expected;  // null: none
  } cases[] = {
      {{"a.gif", "A.GIF", "A.gif"}, "A.gif", "A.gif"},
      {{"a.gif", "A.gif", "A.GIF"}, "A.GIF", "A.GIF"},
      {{"a.gif", "A.gif"}, "A.GIF", "A.gif"},  // "A.gif" < "a.gif" in byte order
      {{"zz", "Sub"}, "SUB", "Sub"},
      {{"sub1"}, "SUB", nullptr},
      {{}, "X", nullptr},
      {{"\xC3\xA9.gif"}, "\xC3\x89.GIF", nullptr},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    auto got = platform::pick_name_match(c.names, c.wanted);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.wanted;
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value()) << c.wanted;
    }
  }
}

TEST_F(DosPaths, MatchNameReadsTheDirectory) {
  std::string dir = tmp.file("c/pics");
  EXPECT_EQ(platform::dos_match_name(dir, "photo.gif").value(), "photo.gif");
  EXPECT_EQ(platform::dos_match_name(dir, "Photo.GIF").value(), "Photo.GIF");
  EXPECT_EQ(platform::dos_match_name(dir, "PHOTO.GIF").value(), "Photo.GIF");
  EXPECT_EQ(platform::dos_match_name(dir, "SUB").value(), "Sub");
  EXPECT_FALSE(platform::dos_match_name(dir, "missing").has_value());
  EXPECT_FALSE(platform::dos_match_name(tmp.file("nowhere"), "x").has_value());
  EXPECT_FALSE(platform::dos_match_name(dir, "").has_value());
}

TEST_F(DosPaths, DosToHostResolvesEveryPart) {
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"PHOTO.GIF", tmp.file("c/pics/Photo.GIF")},
      {"photo.gif", tmp.file("c/pics/photo.gif")},
      {"sub\\..\\NOTES.TXT", tmp.file("c/pics/Notes.txt")},
      {"D:\\PICS\\SUB", tmp.file("c/pics/Sub")},
      {"d:/pics/sub/new.gif", tmp.file("c/pics/Sub/new.gif")},  // last part kept as typed
      {"E:TOP.BMP", tmp.file("e/top.bmp")},
      {"E:\\..\\..\\TOP.BMP", tmp.file("e/top.bmp")},  // never above the root
      {"\\", tmp.file("c")},
      {"C:\\", "/"},
      {"D:\\NOPE\\x.gif", ""},  // a directory on the way is missing
      {"Q:\\x", ""},            // no such drive
      {"", ""},
  };
  platform::dos_set_current_drive(3);
  for (const Case& c : cases) EXPECT_EQ(platform::dos_to_host(c.dos), c.host) << c.dos;
}

TEST_F(DosPaths, PathWithANulByteNamesNothing) {
  // The host would read each of these only up to the NUL, and so reach
  // another file or directory than the one named.
  using namespace std::string_view_literals;
  for (std::string_view path : {"PHOTO.GIF\0.txt"sv, "\0"sv, "sub\0\\..\\..\\NOTES.TXT"sv,
                                "D:\\pics\0x\\new.gif"sv, "Notes.txt\0:x"sv}) {
    EXPECT_EQ(platform::dos_to_host(path), "") << path.size();
    EXPECT_FALSE(platform::dos_access(path, 0)) << path.size();
    EXPECT_EQ(platform::dos_change_directory(path), DosError::invalid_drive) << path.size();
    EXPECT_EQ(platform::file_open(path, platform::FileMode::write), nullptr) << path.size();
  }
  EXPECT_FALSE(platform::dos_match_name(tmp.file("c/pics"), "Sub\0x"sv).has_value());
  EXPECT_EQ(platform::dos_current_directory(), "D:\\pics");
}

TEST_F(DosPaths, HostAbsolutePathIsOnTheDriveThatHoldsIt) {
  platform::dos_set_current_drive(4);  // E:
  std::string photo = tmp.file("c/pics/PHOTO.GIF");
  EXPECT_EQ(platform::dos_to_host(photo), tmp.file("c/pics/Photo.GIF"));
  EXPECT_EQ(platform::host_to_dos(tmp.file("c/pics/Sub")), "D:\\pics\\Sub");
  EXPECT_EQ(platform::host_to_dos(tmp.file("e")), "E:\\");
  EXPECT_EQ(platform::host_to_dos("/usr/./lib/../bin"), "C:\\usr\\bin");
  EXPECT_EQ(platform::host_to_dos("rel/name.gif"), "rel\\name.gif");
}

TEST_F(DosPaths, CommandLinePathsAreTheHostsFromTheStartDirectory) {
  using Kind = platform::HostArgumentPath::Kind;
  // A link whose ".." leads out of its target, not back to where it stands.
  ASSERT_EQ(symlink(tmp.file("c/pics/Sub").c_str(), tmp.file("e/link").c_str()), 0);
  struct Case {
    std::string typed;
    Kind kind;
    std::string path;
  } cases[] = {
      {"Photo.GIF", Kind::file, tmp.file("c/pics/Photo.GIF")},
      {"Sub/", Kind::directory, tmp.file("c/pics/Sub")},
      {"./Sub/../Notes.txt", Kind::file, tmp.file("c/pics/Notes.txt")},
      {"..", Kind::directory, tmp.file("c")},
      {tmp.file("e//top.bmp"), Kind::file, tmp.file("e/top.bmp")},
      {tmp.file("e/link"), Kind::directory, tmp.file("e/link")},
      {tmp.file("e/link/.."), Kind::directory, tmp.file("c/pics")},
      {"PHOTO.GIF", Kind::none, ""},
      {"Sub/nothing", Kind::none, ""},
      {"", Kind::none, ""},
      {std::string("Photo.GIF\0x", 11), Kind::none, ""},
  };
  for (const Case& c : cases) {
    platform::HostArgumentPath got = platform::host_argument_path(c.typed);
    EXPECT_EQ(got.kind, c.kind) << c.typed;
    if (c.kind != Kind::none) {
      EXPECT_EQ(got.path, c.path) << c.typed;
    }
  }
}

TEST_F(DosPaths, ProgramPathIsTheSideFileDirectory) {
  platform::SideFilePlaces saved = platform::side_file_places();
  platform::set_side_file_places({.config_dir = tmp.file("e"), .state_dir = tmp.file("c")});
  EXPECT_EQ(platform::dos_program_path(), "E:\\SKIMMO.EXE");
  platform::set_side_file_places({.config_dir = tmp.file("c/pics"), .state_dir = tmp.file("e")});
  EXPECT_EQ(platform::dos_program_path(), "D:\\pics\\SKIMMO.EXE");
  platform::set_side_file_places(saved);
}

TEST_F(DosPaths, AccessTestsTheResolvedFile) {
  EXPECT_TRUE(platform::dos_access("PHOTO.GIF", 0));
  EXPECT_TRUE(platform::dos_access("notes.txt", 4));
  EXPECT_FALSE(platform::dos_access("none.gif", 0));
  EXPECT_FALSE(platform::dos_access("Z:\\x", 0));
}

TEST_F(DosPaths, DeleteTakesOnlyTheExactPlainName) {
  // Plain names only; a directory is not a file to delete.
  EXPECT_NE(platform::dos_delete("..\\e\\top.bmp"), DosError::none);
  EXPECT_NE(platform::dos_delete("E:top.bmp"), DosError::none);
  EXPECT_NE(platform::dos_delete("Sub"), DosError::none);
  EXPECT_NE(platform::dos_delete(".."), DosError::none);
  EXPECT_TRUE(tmp.exists("e/top.bmp"));
  EXPECT_TRUE(tmp.exists("c/pics/Sub"));
  // A vanished file takes no namesake of another case with it.
  EXPECT_EQ(platform::dos_delete("PHOTO.GIF"), DosError::file_not_found);
  EXPECT_EQ(platform::dos_delete("photo.gif"), DosError::none);
  EXPECT_FALSE(tmp.exists("c/pics/photo.gif"));
  EXPECT_TRUE(tmp.exists("c/pics/Photo.GIF"));
  EXPECT_EQ(platform::dos_delete("photo.gif"), DosError::file_not_found);
  EXPECT_TRUE(tmp.exists("c/pics/Photo.GIF"));
}

TEST_F(DosPaths, DeleteOfAWeirdNameStaysInTheDirectory) {
  tmp.write("c/pics/c:x.gif", "w");
  tmp.write("c/pics/-rf *", "w");
  EXPECT_EQ(platform::dos_delete("c:x.gif"), DosError::none);
  EXPECT_EQ(platform::dos_delete("-rf *"), DosError::none);
  EXPECT_FALSE(tmp.exists("c/pics/c:x.gif"));
  EXPECT_TRUE(tmp.exists("c/pics/Photo.GIF"));
}

TEST_F(DosPaths, ANameIsTakenLiterallyOnlyWhenASearchListedIt) {
  // The current directory holds a file named like a path of another drive.
  tmp.write("c/pics/E:\\top.bmp", "planted");
  const std::string planted = tmp.file("c/pics/E:\\top.bmp");
  EXPECT_EQ(platform::dos_to_host("E:\\top.bmp"), tmp.file("e/top.bmp")) << "a path until listed";
  platform::FindHandle handle;
  platform::FindData found;
  ASSERT_EQ(platform::dos_find_first("*.BMP", 0, handle, found), DosError::none);
  ASSERT_EQ(found.name, "E:\\top.bmp");
  EXPECT_EQ(platform::dos_to_host("E:\\top.bmp"), planted) << "the listed entry itself";
  // The program's own paths are paths, listed or not.
  EXPECT_EQ(platform::own_path_to_host("E:\\top.bmp"), tmp.file("e/top.bmp"));
  // And no listed name stands in for a path into a side-file directory.
  platform::SideFilePlaces saved = platform::side_file_places();
  platform::set_side_file_places({.config_dir = tmp.file("e"), .state_dir = tmp.file("e")});
  EXPECT_EQ(platform::dos_to_host("E:\\top.bmp"), tmp.file("e/top.bmp"));
  platform::set_side_file_places(saved);
  // Another directory's listing does not make the name literal here.
  platform::dos_reset();
  platform::dos_init("D=" + tmp.file("c") + ";E=" + tmp.file("e"), tmp.file("c/pics"));
  ASSERT_EQ(platform::dos_find_first("E:\\*.BMP", 0, handle, found), DosError::none);
  EXPECT_EQ(platform::dos_to_host("E:\\top.bmp"), tmp.file("e/top.bmp"));
}

TEST_F(DosPaths, DeleteKeepsAFileReplacedSinceItsMark) {
  const platform::FileIdentity notes = platform::dos_listed_identity("Notes.txt");
  const platform::FileIdentity photo = platform::dos_listed_identity("photo.gif");
  ASSERT_TRUE(notes.known);
  EXPECT_FALSE(platform::dos_listed_identity("none.gif").known);
  EXPECT_FALSE(platform::dos_listed_identity("..").known);
  // Notes.txt is replaced by another file renamed over it: kept.
  tmp.write("c/pics/other", "new");
  ASSERT_EQ(rename(tmp.file("c/pics/other").c_str(), tmp.file("c/pics/Notes.txt").c_str()), 0);
  EXPECT_EQ(platform::dos_delete("Notes.txt", notes), DosError::access_denied);
  EXPECT_EQ(tmp.read("c/pics/Notes.txt"), "new");
  // The file of the mark goes; one that vanished is not found.
  EXPECT_EQ(platform::dos_delete("photo.gif", photo), DosError::none);
  EXPECT_FALSE(tmp.exists("c/pics/photo.gif"));
  EXPECT_EQ(platform::dos_delete("photo.gif", photo), DosError::file_not_found);
  // A mark that saw nothing deletes nothing.
  EXPECT_EQ(platform::dos_delete("Notes.txt", platform::FileIdentity{}), DosError::access_denied);
  EXPECT_TRUE(tmp.exists("c/pics/Notes.txt"));
}

TEST(DosNameCompare, CaseBlindThenBytes) {
  EXPECT_LT(platform::dos_name_compare("..", "A.GIF"), 0);
  EXPECT_LT(platform::dos_name_compare("a.gif", "B.BMP"), 0);
  EXPECT_GT(platform::dos_name_compare("c.pcx", "B.BMP"), 0);
  EXPECT_LT(platform::dos_name_compare("SUB", "sub"), 0);  // ties by plain bytes
  EXPECT_EQ(platform::dos_name_compare("x", "x"), 0);
  EXPECT_LT(platform::dos_name_compare("SU", "sub"), 0);
  EXPECT_GT(platform::dos_name_compare("_", "a"), 0);  // as upper case: 5Fh after 41h
}

TEST(DeviceRetry, RetryRepeatsIgnoreFails) {
  static int calls = 0;
  static std::vector<int> answers;
  platform::install_device_error_handler([](int code, int drive, bool disk) {
    EXPECT_EQ(code, 11);
    EXPECT_EQ(drive, 3);
    EXPECT_TRUE(disk);
    int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  answers = {1, 1, 0};
  calls = 0;
  bool ok = platform::dos::device_retry(3, false, [] {
    ++calls;
    errno = EIO;
    return false;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 3);
  // An ordinary failure never reaches the handler.
  calls = 0;
  ok = platform::dos::device_retry(3, false, [] {
    ++calls;
    errno = ENOENT;
    return false;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 1);
  // Device failures only: a read-only file system, a missing permission and
  // a full disk are the operation's own failures, reading or writing.
  for (bool writing : {false, true}) {
    for (int error : {EIO, ENOMEDIUM, ENXIO})
      EXPECT_TRUE(platform::dos::is_device_errno(error, writing)) << error;
    for (int error : {EROFS, EACCES, EPERM, ENOSPC, EDQUOT})
      EXPECT_FALSE(platform::dos::is_device_errno(error, writing)) << error;
  }
  platform::install_device_error_handler(nullptr);
}

}  // namespace
