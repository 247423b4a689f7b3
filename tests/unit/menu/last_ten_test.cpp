// The Last Ten list, the random generator, the Last Ten window and random
// display's choices.
#include <unistd.h>

#include "app/app.h"
#include "decode/decode.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;

// Copies just the first count entries, so a comparison says nothing about the slots beyond count;
// a test that cares about those looks at them by index.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < menu::lastTen.count; ++i) out.push_back(menu::lastTen.names[i]);
  return out;
}

TEST(LastTen, KeepsTheLastTenOldestFirst) {
  menu::lastTen = {};
  // Eleven adds meet ten places: f0.gif is pushed out and f1.gif becomes entry 0.
  for (int i = 0; i < 11; ++i) menu::last_ten_add(1, "f" + std::to_string(i) + ".gif");
  EXPECT_EQ(names(), (std::vector<std::string>{"f1.gif", "f2.gif", "f3.gif", "f4.gif", "f5.gif",
                                               "f6.gif", "f7.gif", "f8.gif", "f9.gif", "f10.gif"}));
  // The other nine entries move down one place, and the slot they free at index 9 must be cleared
  // in both name and type, not left holding a second f10.gif.
  menu::last_ten_drop_oldest();
  EXPECT_EQ(menu::lastTen.count, 9);
  EXPECT_EQ(menu::lastTen.names[0], "f2.gif");
  EXPECT_EQ(menu::lastTen.names[9], "");
  EXPECT_EQ(menu::lastTen.types[9], 0);
  // Marks are kept with the type; the same file twice is there twice.
  menu::lastTen = {};
  menu::last_ten_add(0x41, "x.gif");
  menu::last_ten_add(0x41, "x.gif");
  EXPECT_EQ(names(), (std::vector<std::string>{"x.gif", "x.gif"}));
  EXPECT_EQ(menu::lastTen.types[1], 0x41);
  // A type of exactly 10h empties the list.
  menu::last_ten_add(0x10, "");
  EXPECT_EQ(menu::lastTen.count, 0);
  EXPECT_EQ(menu::lastTen.names[0], "");
  // Dropping from an empty list must leave count at 0, not take it to -1.
  menu::last_ten_drop_oldest();
  EXPECT_EQ(menu::lastTen.count, 0);
}

// The boot hands the load pipeline the list: what it shows is listed, and
// random display skips what the list holds.
class LastTenOfThePipeline : public ProgramTest {};

TEST_F(LastTenOfThePipeline, ShownFilesAreListedAndRecentOnesSkipped) {
  TempDir dir;
  // No reader takes type 0x4000, yet the file is listed: an entry does not depend on the picture
  // being decoded.
  EXPECT_EQ(decode::view_file(0x4000, dir.file("x.tga")), decode::ReadStatus::no_reader);
  EXPECT_EQ(names(), (std::vector<std::string>{dir.file("x.tga")}));
  EXPECT_EQ(menu::lastTen.types[0], 0x4000);
  settings::set_random_mode(true);
  // The path matches the listed one although the type now differs, so random mode skips it. The ok
  // comes from the skip; repeatSkips goes to 1 and no second entry is added.
  EXPECT_EQ(decode::view_file(menu::flags::kGif, dir.file("x.tga")), decode::ReadStatus::ok);
  EXPECT_EQ(decode::decodeState.repeatSkips, 1);
  EXPECT_EQ(menu::lastTen.count, 1);
}

TEST(RandomGenerator, TheRunTimeLibrarySequence) {
  menu::random_seed(1);
  std::vector<int> got;
  for (int i = 0; i < 10; ++i) got.push_back(menu::random_next());
  // The exact values pin both the arithmetic and the way the seed is taken; a change to either
  // shows here even if the numbers still look random.
  EXPECT_EQ(got, (std::vector<int>{346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126}));
  menu::random_seed(0x7FFF);
  int first = menu::random_next();
  // Seeding again must bring back the same first draw, so nothing of the earlier draws may survive
  // random_seed.
  menu::random_seed(0x7FFF);
  EXPECT_EQ(menu::random_next(), first);
  for (int i = 0; i < 1000; ++i) {
    int r = menu::random_next();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

class LastTenWindow : public ProgramTest {
 protected:
  // Kinds alternate from GIF: fill(3) gives f0 GIF, f1 BMP and f2 GIF, which the colour checks
  // below rely on.
  void fill(int n) {
    for (int i = 0; i < n; ++i)
      menu::last_ten_add(i % 2 ? menu::flags::kBmp : menu::flags::kGif,
                         "f" + std::to_string(i) + ".gif");
  }
};

TEST_F(LastTenWindow, EntriesWithTheHighlight) {
  fill(3);
  script("Down");
  // The script holds no closing key, so run gives 124 with the window still open, against -1 when
  // the function returns by itself. The screen stays as the window drew it and can be examined.
  EXPECT_EQ(run([] { menu::last_ten_window(); }), 124);
  EXPECT_NE(row_text(7).find(" Last Ten "), std::string::npos);
  EXPECT_EQ(char_at(30, 7), 0xDA);
  // The corners at rows 7 and 18 leave rows 8 to 17 inside, one for each of the ten possible
  // entries.
  EXPECT_EQ(char_at(47, 18), 0xD9);
  EXPECT_EQ(char_at(33, 8), 'f');
  EXPECT_EQ(attr_at(33, 8), textui::color(textui::list_role(image::ImageKind::gif)));
  EXPECT_EQ(char_at(31, 9), ' ');
  EXPECT_EQ(char_at(33, 9), 'f');
  // Down took the highlight from row 8 to row 9. It already covers column 31, two cells left of
  // the name, while rows 8 and 10 keep the colour of their kind.
  EXPECT_EQ(attr_at(31, 9), textui::color(textui::HIGH_TEXT));
  EXPECT_EQ(attr_at(33, 10), textui::color(textui::list_role(image::ImageKind::gif)));
}

TEST_F(LastTenWindow, HighlightWrapsAndEscRestores) {
  fill(3);
  // This text lies inside the window's frame, so reading back both its letter and its attribute
  // proves that the cells were saved and restored whole.
  textui::print_at(35, 9, 0x1E, "behind");
  script("Up Esc");
  EXPECT_EQ(run([] { menu::last_ten_window(); }), -1);
  EXPECT_EQ(char_at(35, 9), 'b');
  EXPECT_EQ(attr_at(35, 9), 0x1E);
  // An empty list: Enter shows nothing and the window still closes.
  menu::lastTen = {};
  script("Enter Space Down Esc");
  EXPECT_EQ(run([] { menu::last_ten_window(); }), -1);
}

class RandomDisplay : public ProgramTest {
 protected:
  // Replaces the whole list. file_count is set by hand to the number of entries, and the tests
  // pass that same number to random_display.
  void list(std::vector<std::pair<std::string, uint32_t>> entries) {
    menu::files = {};
    for (auto& [name, type] : entries) menu::add_list_entry(name, type);
    menu::files.file_count = static_cast<int>(entries.size());
  }
};

TEST_F(RandomDisplay, WandersIntoADirectory) {
  list({{"..", 0x10}, {"a", 0x10}, {"b", 0x10}});
  settings::set_random_mode(true);
  settings::settings.randomChangeDir = true;
  menu::random_seed(5);
  int picked = -1;
  // Two results are in play: -1 from run says that random_display returned, while picked holds its
  // answer, the index of the directory to enter. With no image listed, a directory is the one
  // thing it can pick.
  EXPECT_EQ(run([&] { picked = menu::random_display(3); }), -1);
  EXPECT_GE(picked, 0);
  EXPECT_EQ(menu::files.current_entry, picked);
}

TEST_F(RandomDisplay, NeverWandersThroughALinkedDirectory) {
  TempDir tmp;
  tmp.mkdir("here/real");
  // The link leads to the parent of here, so following it would come back to the same link again
  // and again.
  ASSERT_EQ(symlink(tmp.path().c_str(), tmp.file("here/linked").c_str()), 0);
  platform::dos_init("D=" + tmp.path(), tmp.file("here"));
  settings::settings.randomChangeDir = true;
  // Many seeds are tried so that the result does not hang on one lucky draw; whichever entry is
  // drawn first, the answer must be 1, the real directory.
  for (uint32_t draw = 0; draw < 40; ++draw) {
    list({{"linked", 0x10}, {"real", 0x10}});
    // Set anew for each draw, because random_display can switch random mode off, as the link-only
    // case below shows.
    settings::set_random_mode(true);
    menu::random_seed(draw);
    int picked = -1;
    EXPECT_EQ(run([&] { picked = menu::random_display(2); }), -1);
    EXPECT_EQ(picked, 1) << draw;
  }
  // With nothing but the link, there is nothing to do.
  list({{"linked", 0x10}});
  settings::set_random_mode(true);
  // Starts at 0 so that the -1 checked below can come only from the call.
  int picked = 0;
  EXPECT_EQ(run([&] { picked = menu::random_display(1); }), -1);
  EXPECT_EQ(picked, -1);
  EXPECT_FALSE(settings::settings.randomMode);
}

TEST_F(RandomDisplay, NothingToShowEndsAtOnce) {
  // Only directories without leave to wander, and an entry of no image
  // kind: nothing would ever be shown or entered.
  list({{"..", 0x10}, {"a", 0x10}, {"b.tga", 0x4000}});
  settings::set_random_mode(true);
  int picked = 0;
  EXPECT_EQ(run([&] { picked = menu::random_display(3); }), -1);
  EXPECT_EQ(picked, -1);
  EXPECT_FALSE(settings::settings.randomMode);
}

TEST_F(RandomDisplay, AKeyEndsTheDisplay) {
  TempDir tmp;
  // Neither file holds a picture, but both exist and bear image types, so the display has
  // something to try and does not end at once.
  tmp.write("a.gif", "not a gif");
  tmp.write("b.pcx", "");
  platform::dos_init("D=" + tmp.path(), tmp.path());
  list({{"a.gif", 1}, {"b.pcx", 4}});
  settings::set_random_mode(true);
  // The waits let time pass without a key, so the display runs for a while before Space ends it;
  // the entry in lastTen shows that a file was tried by then.
  script("wait:1 wait:1 Space");
  int picked = 0;
  EXPECT_EQ(run([&] { picked = menu::random_display(2); }), -1);
  EXPECT_EQ(picked, -1);
  EXPECT_FALSE(settings::settings.randomMode);
  EXPECT_GE(menu::lastTen.count, 1);
}

}  // namespace
