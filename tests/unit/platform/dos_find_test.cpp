// Find-first and find-next: patterns, attribute rules, name order and the
// listing a scan keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using platform::DosError;
using skimmo_test::TempDir;

// Runs real searches over a temporary directory and compares the names that come back, in order.
// SetUp makes d the root of drive D: and d/sub the current directory, so a bare pattern looks in
// d/sub. find_all drives a search to its end and turns each hit into a string such as "a.gif:00";
// tests add files, links or modes to the tree before searching. The drive map, current directory
// and kept listing belong to the platform layer, not to the fixture, so TearDown resets them.
class DosFind : public ::testing::Test {
 protected:
  void SetUp() override {
    // Near misses sit beside the matches: g.gif.txt has its gif in the wrong place, gif has no
    // dot, and i.jpe is one letter short of jpeg. Each file holds five bytes, which SizesAndLinks
    // counts on.
    for (const char* name : {"a.gif", "B.BMP", "c.pcx", "D.jpg", "e.jpeg", ".x.gif", "f.GIF",
                             "g.gif.txt", "h.tar.gif", "gif", "i.jpe"})
      tmp.write(std::string("d/sub/") + name, "12345");
    tmp.mkdir("d/sub/SUB");
    tmp.mkdir("d/sub/.hid");
    tmp.mkdir("d/sub/dir.gif");
    platform::dos_init("D=" + tmp.file("d"), tmp.file("d/sub"));
  }
  void TearDown() override {
    // Two tests end with keeping still switched on, so it is switched off here.
    platform::dos_keep_listing(false);
    platform::dos_reset();
  }
  // Every name a search gives, "name:attr" with the attribute in hex.
  std::vector<std::string> find_all(const std::string& pattern, uint8_t mask) {
    std::vector<std::string> out;
    platform::FindHandle handle;
    platform::FindData found;
    // Any status but none ends the loop, so a missing directory and a search without hits both
    // give an empty list. A test that must tell them apart calls dos_find_first itself.
    for (DosError e = platform::dos_find_first(pattern, mask, handle, found); e == DosError::none;
         e = platform::dos_find_next(handle, found)) {
      char attr[8];
      std::snprintf(attr, sizeof attr, ":%02X", found.attributes);
      out.push_back(found.name + attr);
    }
    return out;
  }
  TempDir tmp;
};

using Names = std::vector<std::string>;

TEST_F(DosFind, ExtensionPatternsMatchTheLastExtension) {
  // The mask lets extra kinds in. With 1, the hidden .x.gif and the directory dir.gif stay out
  // although their extension fits.
  EXPECT_EQ(find_all("*.GIF", 1), (Names{"a.gif:00", "f.GIF:00", "h.tar.gif:00"}));
  EXPECT_EQ(find_all("*.gif", 1), find_all("*.GIF", 1));
  EXPECT_EQ(find_all("*.BMP", 1), (Names{"B.BMP:00"}));
  EXPECT_EQ(find_all("*.PCX", 1), (Names{"c.pcx:00"}));
  EXPECT_EQ(find_all("*.JPG", 1), (Names{"D.jpg:00", "e.jpeg:00"}));
  // 0x12 is 0x10 for directories plus 0x02 for hidden names. .x.gif comes first because a dot
  // (2Eh) sorts before the letters.
  EXPECT_EQ(find_all("*.GIF", 0x12),
            (Names{".x.gif:02", "a.gif:00", "dir.gif:10", "f.GIF:00", "h.tar.gif:00"}));
}

TEST_F(DosFind, ThreeLetterExtensionsStandForTheirLongForm) {
  // m.tiffx is a letter too long and n.ti a letter too short for *.TIF.
  for (const char* name : {"k.TIFF", "l.tif", "m.tiffx", "n.ti"})
    tmp.write(std::string("d/sub/") + name, "1");
  EXPECT_EQ(find_all("*.TIF", 1), (Names{"k.TIFF:00", "l.tif:00"}));
  // The widening goes one way: the long pattern does not bring in l.tif.
  EXPECT_EQ(find_all("*.TIFF", 1), (Names{"k.TIFF:00"}));
  EXPECT_EQ(find_all("*.JPEG", 1), (Names{"e.jpeg:00"}));
  for (const char* name : {"o.heic", "p.HEIF"}) tmp.write(std::string("d/sub/") + name, "1");
  EXPECT_EQ(find_all("*.HEIC", 1), (Names{"o.heic:00", "p.HEIF:00"}));
}

TEST_F(DosFind, AllNamesWithDirectoriesInCaseBlindOrder) {
  // *.* also takes gif, which has no dot. Without 0x02 in the mask .x.gif and .hid are missing,
  // while .. is listed despite its leading dot. D.jpg comes before dir.gif because the dot after
  // the D is below the I.
  EXPECT_EQ(find_all("*.*", 0x10), (Names{"..:10", "a.gif:00", "B.BMP:00", "c.pcx:00", "D.jpg:00",
                                          "dir.gif:10", "e.jpeg:00", "f.GIF:00", "g.gif.txt:00",
                                          "gif:00", "h.tar.gif:00", "i.jpe:00", "SUB:10"}));
  EXPECT_EQ(find_all("G*", 0), (Names{"g.gif.txt:00", "gif:00"}));
  EXPECT_EQ(find_all("?.PCX", 0), (Names{"c.pcx:00"}));
}

TEST_F(DosFind, RootHasNoParentAndPathsNameOtherDirectories) {
  tmp.write("d/top.bmp", "x");
  EXPECT_EQ(find_all("D:\\*.*", 0x10), (Names{"sub:10", "top.bmp:00"}));
  EXPECT_EQ(find_all("\\*.BMP", 1), (Names{"top.bmp:00"}));
  EXPECT_EQ(find_all("..\\*.BMP", 1), (Names{"top.bmp:00"}));
  EXPECT_EQ(find_all("D:\\SUB\\*.PCX", 1), (Names{"c.pcx:00"}));
  platform::FindHandle handle;
  platform::FindData found;
  EXPECT_EQ(platform::dos_find_first("NOPE\\*.*", 0x10, handle, found), DosError::path_not_found);
  EXPECT_EQ(platform::dos_find_first("*.TGA", 0x10, handle, found), DosError::no_more_files);
}

TEST_F(DosFind, SizesAndLinks) {
  ASSERT_EQ(symlink(tmp.file("d/sub/a.gif").c_str(), tmp.file("d/sub/link.gif").c_str()), 0);
  ASSERT_EQ(symlink(tmp.file("d/sub/gone.gif").c_str(), tmp.file("d/sub/dangling.gif").c_str()), 0);
  ASSERT_EQ(symlink(tmp.file("d/sub/SUB").c_str(), tmp.file("d/sub/dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo(tmp.file("d/sub/pipe.gif").c_str(), 0600), 0);
  // dangling.gif and pipe.gif fit the pattern but are left out: one leads to no file, the other is
  // a pipe and not a regular file.
  EXPECT_EQ(find_all("*.GIF", 1), (Names{"a.gif:00", "f.GIF:00", "h.tar.gif:00", "link.gif:00"}));
  EXPECT_EQ(find_all("dirlink", 0x10), (Names{"dirlink:10"}));
  platform::FindHandle handle;
  platform::FindData found;
  ASSERT_EQ(platform::dos_find_first("LINK.GIF", 0, handle, found), DosError::none);
  // The size is that of the linked a.gif, five bytes, not the length of the path stored in the
  // link.
  EXPECT_EQ(found.size, 5u);
}

TEST_F(DosFind, ReadOnlyFileIsFoundWithItsBit) {
  chmod(tmp.file("d/sub/a.gif").c_str(), 0444);
  auto check = [&] {
    // Mask 0 still finds the read-only file, so bit 0x01 need not be asked for.
    EXPECT_EQ(find_all("A.GIF", 0), (Names{"a.gif:01"}));
    EXPECT_EQ(find_all("B.BMP", 0), (Names{"B.BMP:00"})) << "a file its owner may write";
  };
  // Root may write a file whatever its mode, so as root the check runs under a user whom 0444
  // binds.
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tmp.path(), check);
  else
    check();
}

TEST_F(DosFind, NamesOnlyGiveTheSameNamesWithoutLookingAtTheFiles) {
  ASSERT_EQ(symlink(tmp.file("d/sub/a.gif").c_str(), tmp.file("d/sub/link.gif").c_str()), 0);
  ASSERT_EQ(symlink(tmp.file("d/sub/gone.gif").c_str(), tmp.file("d/sub/dangling.gif").c_str()), 0);
  ASSERT_EQ(symlink(tmp.file("d/sub/SUB").c_str(), tmp.file("d/sub/dirlink").c_str()), 0);
  chmod(tmp.file("d/sub/f.GIF").c_str(), 0444);
  struct Search {
    const char* pattern;
    uint8_t mask;
  };
  for (Search s : {Search{"*.GIF", 1}, Search{"*.GIF", 0x12}, Search{"*.*", 0x10},
                   Search{"*.JPG", 1}, Search{"DIRLINK", 0x10}}) {
    SCOPED_TRACE(s.pattern);
    std::vector<platform::FindData> full, names;
    for (auto detail : {platform::FindDetail::full, platform::FindDetail::names}) {
      platform::FindHandle handle;
      platform::FindData found;
      for (DosError e = platform::dos_find_first(s.pattern, s.mask, handle, found, detail);
           e == DosError::none; e = platform::dos_find_next(handle, found))
        (detail == platform::FindDetail::full ? full : names).push_back(found);
    }
    ASSERT_EQ(names.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(names[i].name, full[i].name);
      // The directory and hidden bits come from the entry; no size, no read-only bit.
      EXPECT_EQ(names[i].attributes, full[i].attributes & ~0x01) << names[i].name;
      EXPECT_EQ(names[i].size, 0u);
    }
  }
}

TEST_F(DosFind, KeptListingServesEveryPassUntilLetGo) {
  platform::dos_keep_listing(true);
  EXPECT_EQ(find_all("*.PCX", 1), (Names{"c.pcx:00"}));
  tmp.write("d/sub/z.pcx", "new");  // written behind the layer's back
  EXPECT_EQ(find_all("*.PCX", 1), (Names{"c.pcx:00"}));
  platform::dos_keep_listing(false);
  EXPECT_EQ(find_all("*.PCX", 1), (Names{"c.pcx:00", "z.pcx:00"}));
  // A deletion through the layer is seen at once.
  platform::dos_keep_listing(true);
  // This search fills the kept listing with both files, so the deletion has an entry to take out
  // of it.
  EXPECT_EQ(find_all("*.PCX", 1).size(), 2u);
  ASSERT_EQ(platform::dos_delete("z.pcx"), DosError::none);
  EXPECT_EQ(find_all("*.PCX", 1), (Names{"c.pcx:00"}));
}

TEST_F(DosFind, NamesAlikeForManyBytesAreInCaseBlindOrder) {
  // Names that agree, case-blind, over 8, 16 and more bytes, end there, or
  // differ only in case: the order is dos_name_compare's.
  const Names names = {"IMG_20231224_153012_2.jpg",
                       "img_20231224_153012_10.JPG",
                       "IMG_20231224_153012_1.jpg",
                       "Img_20231224_153012_1.jpg",
                       "IMG_2023",
                       "img_2023",
                       "IMG_20231",
                       "IMG_2023122",
                       "IMG_202",
                       "IMG_20231224",
                       "IMG_20231224_",
                       "IMG_20231224_153012",
                       "WhatsApp Image 2023-12-24 at 15.30.12 (2).jpeg",
                       "WhatsApp Image 2023-12-24 at 15.30.12 (10).jpeg",
                       "WhatsApp Image 2023-12-24 at 15.30.12.jpeg",
                       "whatsapp image"};
  for (const std::string& name : names) tmp.write("d/sub/many/" + name, "");
  ASSERT_EQ(platform::dos_change_directory("many"), DosError::none);
  Names sorted = names;
  // The expected order comes from the compare itself. It goes by character, not by number: _1.jpg,
  // then _10.JPG since the dot is below 0, then _2.jpg. Names differing only in case fall back to
  // plain bytes, so IMG_2023 precedes img_2023.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return platform::dos_name_compare(a, b) < 0;
  });
  // The parent entry is not in names, and a search gives it ahead of everything else.
  sorted.insert(sorted.begin(), "..");
  Names found;
  for (const std::string& entry : find_all("*.*", 0x10))
    found.push_back(entry.substr(0, entry.size() - 3));
  EXPECT_EQ(found, sorted);
}

TEST_F(DosFind, TakenListingIsTheWholeDirectoryOnceInOrder) {
  platform::NameListing taken;
  auto names_of = [&] {
    std::vector<std::string> out;
    for (const platform::ListedName& listed : taken.entries) {
      char attr[8];
      std::snprintf(attr, sizeof attr, ":%02X", listed.attributes);
      out.push_back(std::string(taken.name(listed)) + attr);
      EXPECT_EQ(taken.c_name(listed)[listed.length], '\0');
    }
    return out;
  };
  ASSERT_EQ(platform::dos_take_listing(taken), DosError::none);
  // A taken listing holds hidden names and directories too, hence the 0x12.
  EXPECT_EQ(names_of(), find_all("*.*", 0x12));
  // A kept listing is used up: the next look reads the directory again.
  platform::dos_keep_listing(true);
  EXPECT_EQ(find_all("*.PCX", 1), (Names{"c.pcx:00"}));
  tmp.write("d/sub/z.pcx", "new");
  // Hands over the listing kept by the search above, from before z.pcx was written.
  ASSERT_EQ(platform::dos_take_listing(taken), DosError::none);
  Names then = names_of();
  EXPECT_EQ(std::count(then.begin(), then.end(), "z.pcx:00"), 0);
  // Keeping is still on, but the kept listing went with the take before, so this one reads the
  // disk.
  ASSERT_EQ(platform::dos_take_listing(taken), DosError::none);
  Names now = names_of();
  EXPECT_EQ(std::count(now.begin(), now.end(), "z.pcx:00"), 1);
  // At a drive's root there is no "..".
  ASSERT_EQ(platform::dos_change_directory("\\"), DosError::none);
  ASSERT_EQ(platform::dos_take_listing(taken), DosError::none);
  EXPECT_EQ(names_of(), (Names{"sub:10"}));
}

TEST_F(DosFind, UnreadableDirectoryGivesNothing) {
  chmod(tmp.file("d/sub/SUB").c_str(), 0);
  // Not even .. comes back; a readable empty directory below the root would give "..:10".
  auto check = [&] { EXPECT_TRUE(find_all("SUB\\*.*", 0x10).empty()); };
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tmp.path(), check);
  else
    check();
}

}  // namespace
