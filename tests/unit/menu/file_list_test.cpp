// The file list: list cells of host names, the scan passes, the sort,
// the prefix search and the browse loop.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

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
      {"caf\xC3\xA9.gif", "caf\x82.gif"},      // UTF-8 with a glyph
      {"\xE2\x82\xAC.gif", "?.gif"},           // no glyph for the euro sign
      {"bad\xFF\xFE.gif", "bad??.gif"},        // not UTF-8
      {"\x1B[31mred.gif", "\x1B[31mred.gif"},  // an escape sequence: ESC as its arrow glyph
      {"tab\there\n.gif", "tab\there\n.gif"},  // control bytes as their glyphs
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
    for (const auto& e : menu::files.file_list) out.emplace_back(e.name);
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

TEST_F(FileList, ListsPastTheOldDosLimitAreSortedToo) {
  // 2,341 entries, past the 2,340 that a DOS heap could sort: sorted all
  // the same, the passes' files mixed by name.
  for (int i = 0; i < 1200; ++i) tmp.write("big/f" + std::to_string(i) + ".BMP", "");
  for (int i = 0; i < 1140; ++i) tmp.write("big/e" + std::to_string(i) + ".gif", "");
  enter("big");
  ASSERT_EQ(load(), 2341);
  const auto& list = menu::files.file_list;
  EXPECT_EQ(list[0].name, "..");
  EXPECT_EQ(list[1].name, "e0.gif");
  EXPECT_EQ(list[1141].name, "f0.BMP");
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return platform::dos_name_compare(a.name, b.name) < 0;
  }));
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
  const auto& list = menu::files.file_list;
  EXPECT_EQ(list[0].name, "..");
  EXPECT_EQ(list[1].name, "p0.jpg");
  EXPECT_EQ(list[50'000].flags, 8);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return platform::dos_name_compare(a.name, b.name) < 0;
  }));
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

// The first of the first `count` entries whose cell name begins with
// `key`, case-blind, found the slow way.
int first_with_prefix(int count, std::string_view key) {
  for (int i = 0; i < count; ++i) {
    std::string cells = platform::name_to_cp437(menu::files.file_list[size_t(i)].name);
    if (cells.size() >= key.size() &&
        platform::equal_case_blind(std::string_view(cells).substr(0, key.size()), key))
      return i;
  }
  return -1;
}

TEST_F(FileList, FindByPrefixFindsTheFirstMatchOfEveryKey) {
  // ASCII names only (the list's own order serves), then one UTF-8 name
  // among them (shown through code page 437).
  const std::vector<std::string> names = {"IMG_0001.JPG",
                                          "img_0002.jpg",
                                          "IMG_20231224_153012.jpg",
                                          "Img_2.gif",
                                          "IMG.png",
                                          "PXL_20240101_000000000.jpg",
                                          "Screenshot_2024-01-01.png",
                                          "a.gif",
                                          "A.BMP",
                                          "ab.pcx",
                                          "b b.gif",
                                          "~tilde.gif"};
  const char* keys[] = {"",        "i",    "IMG",      "img_", "IMG_2", "img_20231224_153012.JPG",
                        "IMG_3",   "P",    "pxl_2024", "s",    "A",     "AB",
                        "ab.pcx!", "B B",  "~",        "~T",   "Z",     "..",
                        ".",       "\x90", "SUB",      "sub",  "SUBX",  "\x82t\x82"};
  for (const std::string& name : names) tmp.write("p/" + name, "");
  tmp.mkdir("p/SUB");
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8);
    if (utf8) {
      tmp.write("p/\xC3\x89t\xC3\xA9.gif", "");  // "Été.gif"
      tmp.write("p/\xC3\xA9t\xC3\xA9.gif", "");  // "été.gif"
    }
    enter(utf8 ? "." : "p");
    const int n = load();
    ASSERT_EQ(n, int(names.size()) + 2 + (utf8 ? 2 : 0));
    EXPECT_EQ(menu::files.plain_names, !utf8);  // both ways of searching are tried
    for (const char* key : keys)
      for (int count : {n, n / 2, 1, 0}) {
        SCOPED_TRACE(std::string(key) + " of " + std::to_string(count));
        EXPECT_EQ(menu::find_by_prefix(count, key), first_with_prefix(count, key));
      }
    EXPECT_EQ(menu::find_by_prefix(n, "\x90"), utf8 ? first_with_prefix(n, "\x90") : -1);
    if (utf8) {
      EXPECT_GE(menu::find_by_prefix(n, "\x90"), 0);
      EXPECT_GE(menu::find_by_prefix(n, "\x82t\x82"), 0);
    }
  }
}

// The first of the first `count` names whose cells (given) begin with
// `key`, case-blind: the rule of the prefix search as a plain scan.
int first_in_cells(const std::vector<std::string>& cells, int count, std::string_view key) {
  for (int i = 0; i < count; ++i) {
    const std::string& c = cells[size_t(i)];
    if (c.size() >= key.size() &&
        platform::equal_case_blind(std::string_view(c).substr(0, key.size()), key))
      return i;
  }
  return -1;
}

TEST_F(FileList, FindByPrefixOverNamesOfEveryKindFindsWhatAScanFinds) {
  // Names made of pieces of every kind: ASCII in both cases, accented
  // letters with glyphs, characters without (CJK, an emoji), characters
  // whose glyphs sit at control codes, bytes that are not UTF-8.
  const char* pieces[] = {
      "a",
      "B",
      "z",
      "_",
      "~",
      "?",
      " ",
      "1",
      "\xC3\xA9",          // é: 82h
      "\xC3\x89",          // É: 90h
      "\xC3\xA4",          // ä: 84h
      "\xC3\x84",          // Ä: 8Eh
      "\xE5\x86\x99",      // a CJK character: no glyph
      "\xF0\x9F\x8E\x89",  // an emoji: no glyph
      "\xE2\x98\xBA",      // a smiling face: 01h
      "\xE2\x8C\x82",      // a house: 7Fh
      "\x01",              // a control code, kept as its glyph
      "\xFF",
      "\x80",
      "\xE9",          // not UTF-8
      "\xE2\x82",      // a character cut short
      "\xC0\xAF",      // an overlong "/"
      "\xED\xA0\x80",  // a surrogate
  };
  std::set<std::string> made = {"\xC3\x89t\xC3\xA9.gif", "\xC3\xA9t\xC3\xA9.gif", "IMG_0001.JPG",
                                "img_0002.jpg", "\xE5\x86\x99\xE7\x9C\x9F.jpg"};
  uint32_t random = 12345;
  while (made.size() < 400) {
    std::string name;
    random = random * 1103515245 + 12345;
    for (uint32_t k = 0, parts = 1 + (random >> 16) % 6; k < parts; ++k) {
      random = random * 1103515245 + 12345;
      name += pieces[(random >> 16) % std::size(pieces)];
    }
    made.insert(name + ".gif");
  }
  for (const std::string& name : made) tmp.write("k/" + name, "");
  enter("k");
  const int n = load();
  ASSERT_EQ(n, int(made.size()) + 1);  // and ".."
  std::vector<std::string> cells;
  size_t not_ascii = 0;
  for (const auto& e : menu::files.file_list) {
    cells.push_back(platform::name_to_cp437(e.name));
    not_ascii += std::any_of(e.name.begin(), e.name.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  }
  // The search goes by the orders, not entry by entry.
  EXPECT_TRUE(menu::files.in_name_order);
  EXPECT_EQ(menu::files.cell_order.size(), not_ascii);

  // Every beginning of every name's cells, in either case, and one just
  // past it, which finds another name or none.
  std::set<std::string> keys = {"", "?", "??", "\x01", "\x7F", "\x82", "\x90", "A\x82", "~ZZQ"};
  for (const std::string& c : cells)
    for (size_t length = 1; length <= std::min<size_t>(c.size(), 6); ++length) {
      std::string key = c.substr(0, length);
      keys.insert(key);
      keys.insert(platform::lower_cased(key));
      key.back() = static_cast<char>(key.back() + 1);
      if (key.back() != 0) keys.insert(key);
    }
  for (const std::string& key : keys)
    for (int count : {n, n / 2, 1}) {
      SCOPED_TRACE(::testing::PrintToString(key) + " of " + std::to_string(count));
      ASSERT_EQ(menu::find_by_prefix(count, key), first_in_cells(cells, count, key));
    }
  EXPECT_EQ(menu::find_by_prefix(n, "~ZZQ"), -1);
  EXPECT_GE(menu::find_by_prefix(n, "\x90T\x82"), 0);  // "ÉTÉ" finds "été.gif" or "Été.gif"

  // The same names listed in another order (not a directory's listing)
  // are searched entry by entry by the same rule.
  std::vector<std::string> names;
  for (const auto& e : menu::files.file_list) names.emplace_back(e.name);
  menu::files = {};
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    menu::add_list_entry(*name, menu::flags::kGif);
  std::reverse(cells.begin(), cells.end());
  EXPECT_FALSE(menu::files.in_name_order);
  for (const std::string& key : keys)
    ASSERT_EQ(menu::find_by_prefix(n, key), first_in_cells(cells, n, key))
        << ::testing::PrintToString(key);
}

TEST_F(FileList, TheListIsTheReadingThatCountedIt) {
  for (const char* name : {"a.gif", "b.gif", "c.gif"}) tmp.write(std::string("c/") + name, "");
  enter("c");
  ASSERT_EQ(menu::count_files(), 4);
  tmp.write("c/0.gif", "");  // after the count: not in this list
  menu::load_file_list(4);
  EXPECT_EQ(listed(), (Names{"..", "a.gif", "b.gif", "c.gif"}));
  EXPECT_EQ(menu::files.file_count, 4);
  // A count the reading does not give (the directory changed since it was
  // counted): a reading of its own fills what fits, empty entries the rest.
  menu::files = {};
  menu::load_file_list(7);
  ASSERT_EQ(menu::files.file_list.size(), 7u);
  EXPECT_EQ(menu::files.file_list[4].name, "c.gif");
  EXPECT_EQ(menu::files.file_list[5].name, "");
}

TEST_F(FileList, OnlyImagesAndPlainDirectoriesAreListedWithTheirTypes) {
  for (const char* name : {"x.GIF", "x.Bmp", "x.pcx", "x.JPG", "x.jpeg", "x.png", "x.WEBP",
                           "x.gif.txt", "x.", "gif", "x.jpe", ".hidden.gif"})
    tmp.write(std::string("t/") + name, "");
  tmp.mkdir("t/dir.gif");
  tmp.mkdir("t/.hiddendir");
  enter("t");
  load();
  std::vector<std::string> typed;
  for (const auto& e : menu::files.file_list)
    typed.push_back(std::string(e.name) + ":" + std::to_string(e.flags));
  EXPECT_EQ(typed, (Names{"..:16", "dir.gif:16", "x.Bmp:2", "x.GIF:1", "x.jpeg:8", "x.JPG:8",
                          "x.pcx:4", "x.png:128", "x.WEBP:256"}));
  EXPECT_EQ(menu::image_type_of("PHOTO.JPEG"), menu::flags::kJpg);
  EXPECT_EQ(menu::image_type_of("photo.webp.gif"), menu::flags::kGif);
  EXPECT_EQ(menu::image_type_of("photo"), 0);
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
