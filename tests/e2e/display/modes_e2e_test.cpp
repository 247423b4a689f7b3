// The mode listing of option V, the modes menu, and the VGA check, end to end.
#include <gtest/gtest.h>

#include <string>

#include "display_e2e.h"
#include "support/bmp_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::run_skimmo;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;

RunResult run(std::vector<std::string> args, const std::string& machine,
              const std::string& input = "", const std::string& cwd = "") {
  RunOptions o;
  o.args = std::move(args);
  o.input = input;
  o.cwd = cwd;
  if (!machine.empty()) o.env["SKIMMO_MACHINE"] = machine;
  return run_skimmo(o);
}

TEST(ModeListingE2E, ACardWithEveryMode) {
  // Only the OEM name is given, so the 4096 kb and the five VESA modes expected below come from
  // the defaults.
  RunResult r = run({"-v"}, "oem=Acme Graphics");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "OEM:  Acme Graphics                           \n"
            "Video Memory:  4096 kb\n"
            "Supported modes:\n"
            "0x0013  0x0000  320 x 200 x 256\n"
            "0x4F02  0x0100  640 x 400 x 256  \n"
            "0x4F02  0x0101  640 x 480 x 256  \n"
            "0x4F02  0x0103  800 x 600 x 256  \n"
            "0x4F02  0x0105  1024 x 768 x 256 \n"
            "0x4F02  0x0107  1280 x 1024 x 256\n");
}

TEST(ModeListingE2E, ACardWithSomeModes) {
  // Modes 100 and 107 are left out of the vesa list. Their rows must still be printed, in their
  // usual places, with both numbers as zero.
  RunResult r = run({"-v"}, "vesa=101+103+105,gran=105:4,vram=2048,oem=Acme");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "OEM:  Acme                                    \n"
            "Video Memory:  2048 kb\n"
            "Supported modes:\n"
            "0x0013  0x0000  320 x 200 x 256\n"
            "0x0000  0x0000  640 x 400 x 256  \n"
            "0x4F02  0x0101  640 x 480 x 256  \n"
            "0x4F02  0x0103  800 x 600 x 256  \n"
            "0x4F02  0x0105  1024 x 768 x 256 \n"
            "0x0000  0x0000  1280 x 1024 x 256\n");
}

TEST(ModeListingE2E, NoVesaAndNoVga) {
  RunResult none = run({"-v"}, "vesa=none");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No VESA card detected.\nSupported modes:\n0x13 0x00 320 x 200 x 256\n");
  RunResult no_vga = run({"-v"}, "vga=0");
  EXPECT_EQ(no_vga.status, 0);
  const std::string line = "No VGA card present.\n";
  // The size check must come first: on a shorter text the unsigned subtraction below would wrap
  // and substr would throw. Comparing only the tail allows other error text before the message.
  ASSERT_GE(no_vga.err.size(), line.size());
  EXPECT_EQ(no_vga.err.substr(no_vga.err.size() - line.size()), line);
  EXPECT_EQ(no_vga.out, "");
}

TEST(ModeListingE2E, WithoutAVgaTheProgramEndsWith12) {
  skimmo_test::TempDir dir;
  RunResult r = run({}, "vga=0", "", dir.path());
  EXPECT_EQ(r.status, 12);
  EXPECT_NE(r.err.find("Requires VGA card."), std::string::npos) << r.err;
}

TEST(ModesMenuE2E, UnavailableRowsAreDisabledAndRefusedAClickPicksARow) {
  skimmo_test::TempDir dir;
  testsupport::BmpImage b;
  b.width = 40;
  b.height = 40;
  b.bits = 8;
  // 40 x 40 pixels, all of index 7, so the image's edge stands out against background index 0.
  b.pixels.assign(1600, 7);
  for (int i = 0; i < 256; ++i)
    b.palette.insert(b.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  dir.write("pic.bmp", display_e2e::bytes_to_string(testsupport::encode_bmp(b)));
  // Alt-M; Down to row 1 (the card lacks 640 x 400): Enter is refused; a
  // click on the name of row 4 picks it; the image then shows in 1024 x 768.
  RunResult r =
      run({}, "vesa=101+105", "Alt-M Down Enter click:35,15 Down Enter Space Esc", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The menu's dumps: opened, after Down, after the refused Enter.
  const skimmo_test::Dump* refused = nullptr;
  int menus = 0;
  for (const auto& d : r.dumps) {
    if (d.graphics || d.text.find(" Modes ") == std::string::npos) continue;
    // The third menu dump is the one wanted, so a change in how often the menu is dumped shifts
    // this count. The pointer refers into r.dumps and needs r to stay alive.
    if (++menus == 3) refused = &d;
  }
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(refused->row(15).find("1024 x 768 x 256"), std::string::npos);
  const int main_text = 0x0F, dis_text = 0x09;
  // With only 101 and 105 present, rows 0, 2 and 4 have the normal colour and rows 1, 3 and 5 the
  // disabled one.
  EXPECT_EQ(refused->attr_at(31, 11), main_text);  // row 0
  EXPECT_EQ(refused->attr_at(31, 12), dis_text);   // row 1: selected, but unavailable
  EXPECT_EQ(refused->attr_at(31, 13), main_text);  // row 2
  EXPECT_EQ(refused->attr_at(31, 14), dis_text);   // row 3
  EXPECT_EQ(refused->attr_at(31, 15), main_text);  // row 4
  EXPECT_EQ(refused->attr_at(47, 16), dis_text);   // row 5
  auto screens = display_e2e::graphics_screens(r);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].width, 1024);
  EXPECT_EQ(screens[0].height, 768);
  EXPECT_EQ(screens[0].at(492, 364), 7);  // centred: (1024 - 40) / 2
  // One pixel left of the image's first column, 492, is still background, which pins the left edge
  // exactly.
  EXPECT_EQ(screens[0].at(491, 364), 0);
}

TEST(ModesMenuE2E, EscKeepsTheModeAndHighlightsTheSelection) {
  skimmo_test::TempDir dir;
  RunResult r = run({}, "", "Alt-M Down Down Esc Esc", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const skimmo_test::Dump* last_menu = nullptr;
  // Each match replaces the one before, leaving the menu as last drawn, after both Downs have
  // moved the selection from row 0 to row 2.
  for (const auto& d : r.dumps)
    if (!d.graphics && d.text.find(" Modes ") != std::string::npos) last_menu = &d;
  ASSERT_NE(last_menu, nullptr);
  EXPECT_EQ(last_menu->attr_at(31, 13), 0x4F);  // row 2 selected: HIGH_TEXT
  EXPECT_EQ(last_menu->attr_at(31, 11), 0x0F);
}

}  // namespace
