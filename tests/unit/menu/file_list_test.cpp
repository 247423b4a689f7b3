// The file list: list cells of host names, the scan passes, the sort limit,
// the prefix search and the browse loop.
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "support/unprivileged.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;

TEST(ListCellName, HostBytesBecomeGlyphsInFourteenCells) {
  struct Case {
    std::string name;
    std::string cells;  // code page 437 bytes
  } cases[] = {
      {"a.gif", "a.gif"},
      {"exactly14c.gif", "exactly14c.gif"},
      {"fifteen-chars.gif", "fift~chars.gif"},
      {"IMG_20231224_153012.jpg", "IMG_~53012.jpg"},
      {"PXL_20231224_153012345.MP.jpg", "PXL_~45.MP.jpg"},
      {"caf\xC3\xA9.gif", "caf\x82.gif"},    // UTF-8 with a glyph
      {"\xE2\x82\xAC.gif", "?.gif"},         // no glyph for the euro sign
      {"bad\xFF\xFE.gif", "bad??.gif"},      // not UTF-8
      {"\x1B[31mred.gif", "?[31mred.gif"},   // an escape sequence stays text
      {"tab\there\n.gif", "tab?here?.gif"},  // control bytes
      {"~", "~"},
      {"  blank  ", "  blank  "},
      {"-rf", "-rf"},
      {std::string(255, 'x') + ".gif", "xxxx~xxxxx.gif"},
  };
  for (const Case& c : cases) EXPECT_EQ(menu::list_cell_name(c.name), c.cells) << c.name;
  for (const Case& c : cases) EXPECT_LE(menu::list_cell_name(c.name).size(), 14u);
}

class FileList : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    platform::dos_init("D=" + tmp.path(), tmp.path());
  }
  void enter(const std::string& dir) {
    ASSERT_EQ(platform::dos_change_directory(dir), platform::DosError::none);
  }
  // Scans the current directory into the list as the browse loop does.
  int load() {
    platform::dos_keep_listing(true);
    int n = menu::count_files();
    menu::files.file_list.assign(static_cast<size_t>(n), {});
    menu::files.file_count = n;
    menu::fill_file_list(n);
    platform::dos_keep_listing(false);
    return n;
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& e : menu::files.file_list) out.push_back(e.name);
    return out;
  }
  TempDir tmp;
};

using Names = std::vector<std::string>;

TEST_F(FileList, ImagesAndDirectoriesInNameOrder) {
  for (const char* name : {"a.gif", "B.BMP", "c.pcx", "D.jpg", "e.jpeg", ".x.gif", "notes.txt"})
    tmp.write(std::string("dir/") + name, "x");
  tmp.mkdir("dir/SUB");
  tmp.mkdir("dir/.hid");
  enter("dir");
  ASSERT_EQ(load(), 7);
  EXPECT_EQ(listed(), (Names{"..", "a.gif", "B.BMP", "c.pcx", "D.jpg", "e.jpeg", "SUB"}));
  std::vector<int> types;
  for (const auto& e : menu::files.file_list) types.push_back(e.flags);
  EXPECT_EQ(types, (std::vector<int>{0x10, 1, 2, 4, 8, 8, 0x10}));
}

TEST_F(FileList, RootOfADriveHasNoParentEntry) {
  tmp.write("only.txt", "x");
  EXPECT_EQ(load(), 0);
  tmp.mkdir("empty");
  enter("empty");
  EXPECT_EQ(load(), 1);  // ".." alone
}

TEST_F(FileList, LinksFollowedAndDanglingOnesLeftOut) {
  tmp.write("dir/real.gif", "x");
  tmp.mkdir("dir/realdir");
  ASSERT_EQ(symlink("real.gif", tmp.file("dir/alias.gif").c_str()), 0);
  ASSERT_EQ(symlink("realdir", tmp.file("dir/aliasdir").c_str()), 0);
  ASSERT_EQ(symlink("gone.gif", tmp.file("dir/dangling.gif").c_str()), 0);
  ASSERT_EQ(symlink("gone", tmp.file("dir/danglingdir").c_str()), 0);
  enter("dir");
  load();
  EXPECT_EQ(listed(), (Names{"..", "alias.gif", "aliasdir", "real.gif", "realdir"}));
}

TEST_F(FileList, PastTheSortLimitTheScanOrderStays) {
  // 2,341 entries: too many to sort; passes come in their own order.
  for (int i = 0; i < 1200; ++i) tmp.write("big/f" + std::to_string(i) + ".BMP", "");
  for (int i = 0; i < 1140; ++i) tmp.write("big/g" + std::to_string(i) + ".gif", "");
  enter("big");
  ASSERT_EQ(load(), 2341);
  const auto& list = menu::files.file_list;
  EXPECT_EQ(list[0].name, "g0.gif");
  EXPECT_EQ(list[0].flags, 1);
  EXPECT_EQ(list[1139].flags, 1);
  EXPECT_EQ(list[1140].name, "f0.BMP");
  EXPECT_EQ(list.back().name, "..");
  // One entry fewer and the list is sorted.
  ASSERT_EQ(unlink(tmp.file("big/g0.gif").c_str()), 0);
  ASSERT_EQ(load(), 2340);
  EXPECT_EQ(list[0].name, "..");
  EXPECT_EQ(list[1].name, "f0.BMP");
}

TEST_F(FileList, FiftyThousandEntriesAreListedWhole) {
  tmp.mkdir("huge");
  for (int i = 0; i < 50'000; ++i) {
    std::string name = tmp.file("huge/p" + std::to_string(i) + ".jpg");
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  enter("huge");
  ASSERT_EQ(load(), 50'001);
  EXPECT_EQ(menu::files.file_list[49'999].flags, 8);
  EXPECT_EQ(menu::files.file_list[50'000].name, "..");
}

TEST_F(FileList, FindByPrefixIsCaseBlind) {
  for (const char* name : {"A.GIF", "B.BMP", "C.PCX", "D.JPG"})
    tmp.write(std::string("p/") + name, "");
  tmp.mkdir("p/SUB");
  enter("p");
  int n = load();
  EXPECT_EQ(menu::find_by_prefix(n, "B"), 2);
  EXPECT_EQ(menu::find_by_prefix(n, "X"), -1);
  EXPECT_EQ(menu::find_by_prefix(n, ""), 0);
  EXPECT_EQ(menu::find_by_prefix(n, "su"), 5);
  EXPECT_EQ(menu::find_by_prefix(n, "SUBX"), -1);
  EXPECT_EQ(menu::find_by_prefix(3, "D"), -1);  // only the first `count` entries
}

TEST_F(FileList, StartPathThatCannotBeEnteredIsRetriedOneLevelUp) {
  tmp.write("pics/a.gif", "");
  script("Esc");
  std::string start = "D:\\PICS\\NOSUCH";
  EXPECT_EQ(run([&] { menu::browse_directories(start); }), -1);
  EXPECT_NE(err_text().find("Error changing to directory:  D:\\PICS\\NOSUCH\n"
                            "Trying:  D:\\PICS\n"),
            std::string::npos)
      << err_text();
  EXPECT_EQ(platform::dos_current_directory(), "D:\\pics");
  // Both levels missing: the second failure is told too.
  script("Esc");
  EXPECT_EQ(run([&] { menu::browse_directories("D:\\none\\deeper"); }), -1);
  EXPECT_NE(err_text().find("Trying:  D:\\none\nError changing to directory:  D:\\none\n"),
            std::string::npos)
      << err_text();
}

TEST_F(FileList, EmptyDirectoryAsksForAnotherDrive) {
  TempDir other;
  other.write("x.bmp", "");
  tmp.write("notes.txt", "");
  platform::dos_init("D=" + tmp.path() + ";E=" + other.path() + ";M=" + tmp.file("no-root"),
                     tmp.path());
  // ESC in the drives menu scans the same directory again; the missing
  // root of M: gives no entries either; E: has a file.
  script("Esc 'm' Enter 'e' Enter Esc");
  EXPECT_EQ(run([] { menu::browse_directories("D:\\"); }), -1);
  EXPECT_EQ(platform::dos_current_drive(), 4);
  EXPECT_NE(row_text(1).find("x.bmp"), std::string::npos);
}

TEST_F(FileList, EmptyDirectoryMessageAndDrivesMenu) {
  tmp.write("notes.txt", "");
  script("Esc");
  EXPECT_EQ(run([] { menu::browse_directories("D:\\"); }), 124);
  EXPECT_EQ(row_text(0).substr(0, 34), "No files found.  Select new drive.");
  EXPECT_NE(screen_text().find(" Drives "), std::string::npos);
}

TEST_F(FileList, EnterADirectoryAndComeBack) {
  tmp.mkdir("top/Inner");
  tmp.write("top/Inner/in.gif", "");
  menu::last_ten_add(1, "old.gif");
  // ".." then "Inner": Down, Enter; then Enter on ".." and ESC.
  script("Down Enter Enter Esc");
  EXPECT_EQ(run([] { menu::browse_directories("D:\\TOP"); }), -1);
  EXPECT_EQ(platform::dos_current_directory(), "D:\\top");
  EXPECT_EQ(menu::lastTen.count, 0);  // emptied by the change of directory
}

TEST_F(FileList, UnreadableDirectoryIsNotEntered) {
  tmp.mkdir("top/locked");
  tmp.write("top/a.gif", "");
  chmod(tmp.file("top/locked").c_str(), 0);
  auto check = [&] {
    script("Up Enter Esc");  // Up wraps to the last entry, "locked"
    EXPECT_EQ(run([] { menu::browse_directories("D:\\top"); }), -1);
    EXPECT_EQ(platform::dos_current_directory(), "D:\\top");
  };
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tmp.path(), check);
  else
    check();
}

}  // namespace
