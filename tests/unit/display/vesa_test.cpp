// VESA detection, the modes menu and the mode listing.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "display/display.h"
#include "display_support.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "support/temp_dir.h"
#include "textui/textui.h"

namespace {

using namespace display;
using display_test::fill_mode_table;

// Parses a machine description and fails the test if the parser reports an error, so a typing
// mistake in a profile does not pass as an odd card. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
platform::MachineProfile profile(const char* text) {
  std::string error;
  platform::MachineProfile p = platform::parse_machine_profile(text, &error);
  EXPECT_EQ(error, "");
  return p;
}

class VesaProbe : public skimmo_test::ProgramTest {};

TEST_F(VesaProbe, FillsTheRowsTheCardOffersWithTheirBankFactors) {
  machine(profile("vesa=101+103+105,gran=105:4"));
  vesa_probe(ModeTable);
  // Row 0 is the plain VGA mode and has no bank factor. Rows 2 and 3 have factor 1, and row 4,
  // with a granularity of 4, gets 64 / 4 = 16. Rows 1 and 5 are not offered and stay 0.
  const uint8_t factors[] = {0, 0, 1, 1, 16, 0};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ModeTable[i].bankFactor, factors[i]);
    // An ASSERT, because the string comparisons below need names that are not null.
    ASSERT_NE(ModeTable[i].name, nullptr);
  }
  EXPECT_STREQ(ModeTable[0].name, "320 x 200 x 256  ");
  EXPECT_STREQ(ModeTable[4].name, "1024 x 768 x 256 ");
  EXPECT_STREQ(ModeTable[5].name, "1280 x 1024 x 256");
  // 4F02h is the VESA call that sets a mode, and BX carries the mode number.
  EXPECT_EQ(ModeTable[4].setModeAX, 0x4F02);
  EXPECT_EQ(ModeTable[4].setModeBX, 0x0105);
  EXPECT_EQ(ModeTable[4].width, 1024);
  EXPECT_EQ(ModeTable[4].height, 768);
  EXPECT_EQ(ModeTable[1].setModeBX, 0);  // left as it was
  EXPECT_EQ(ModeTable[1].width, 0);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(VesaProbe, GranularityDecidesTheFactor) {
  struct Case {
    const char* gran;
    uint8_t factor;
    bool filled;
  };
  // The factor is 64 divided by the granularity in whole numbers: 24 gives 2, and 128 gives 0
  // although the row is filled. Only a granularity of 0, which cannot be divided by, leaves the
  // row empty. That case comes first, as the loop does not clear the table itself.
  for (Case c : {Case{"gran=0", 0, false}, Case{"gran=128", 0, true}, Case{"gran=64", 1, true},
                 Case{"gran=4", 16, true}, Case{"gran=24", 2, true}, Case{"gran=1", 64, true}}) {
    SCOPED_TRACE(c.gran);
    machine(profile(c.gran));
    vesa_probe(ModeTable);
    EXPECT_EQ(ModeTable[2].bankFactor, c.factor);
    EXPECT_EQ(ModeTable[2].width, c.filled ? 640 : 0);
  }
}

TEST_F(VesaProbe, NoVesaBiosLeavesTheRows) {
  machine(profile("vesa=none"));
  // The 7 is a marker: without a VESA BIOS the probe must not write the factor, yet it still sets
  // the names.
  ModeTable[3].bankFactor = 7;
  vesa_probe(ModeTable);
  EXPECT_EQ(ModeTable[3].bankFactor, 7);
  EXPECT_STREQ(ModeTable[3].name, "800 x 600 x 256  ");
}

TEST_F(VesaProbe, AProbeAfterAnotherKeepsWhatTheCardNoLongerOffers) {
  vesa_probe(ModeTable);
  machine(profile("vesa=101"));
  // The table is emptied between the probes, so row 3 can have a factor only if the second probe
  // sets one for a mode the new card lacks.
  ModeTable = {};
  vesa_probe(ModeTable);
  EXPECT_EQ(ModeTable[2].bankFactor, 1);
  EXPECT_EQ(ModeTable[3].bankFactor, 0);
}

class ModesMenu : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, since filling the table depends on the machine it prepares.
    ProgramTest::SetUp();
    fill_mode_table();
  }
  int16_t run_menu(const char* keys) {
    script(keys);
    // No row has the number -99, so a menu that never delivers a result cannot be mistaken for a
    // choice.
    int16_t chosen = -99;
    EXPECT_EQ(run([&] { chosen = modes_menu(); }), -1);
    return chosen;
  }
};

TEST_F(ModesMenu, UpWrapsAndEscCancels) {
  displayState.currentMode = 2;
  settings::set_auto_fit(true);
  // From row 2, three Ups go 1, 0, 5. Esc drops that and returns the current mode 2, while Enter
  // in the next run returns 5. Automatic fitting is switched off even though this run was
  // cancelled.
  EXPECT_EQ(run_menu("Up Up Up Esc"), 2);
  EXPECT_FALSE(settings::settings.autoFit);
  EXPECT_EQ(run_menu("Up Up Up Enter"), 5);
  // The menu starts at row 2 again, because it returns its choice without storing it in
  // currentMode; four Downs go 3, 4, 5, 0.
  EXPECT_EQ(run_menu("Down Down Down Down Space"), 0);
}

TEST_F(ModesMenu, UnavailableRowsShowDisabledAndAreRefused) {
  machine(profile("vesa=101+105"));
  // The table has to be filled again after the machine changes, or the rows would still describe
  // the earlier card.
  fill_mode_table();
  displayState.currentMode = 0;
  skimmo_test::TempDir dumps;
  // Down to row 1 (unavailable): Enter is refused; Down to row 2: taken.
  script("Down Enter Down Enter", dumps.path());
  int16_t chosen = -1;
  run([&] { chosen = modes_menu(); });
  EXPECT_EQ(chosen, 2);
  // The screen at the refusal (the third wait): row 1 selected but shown disabled.
  std::string attr = dumps.read("0003.attr");
  std::string text = dumps.read("0003.txt");
  auto line = [](const std::string& all, int row) {
    size_t start = 0;
    for (int r = 0; r < row; ++r) start = all.find('\n', start) + 1;
    return all.substr(start, all.find('\n', start) - start);
  };
  auto cell_attr = [&](int column, int row) {
    // The attribute dump holds two hex digits per cell, so column 31 is at characters 62 and 63 of
    // its line.
    return std::stoi(line(attr, row).substr(column * 2, 2), nullptr, 16);
  };
  EXPECT_NE(line(text, 10).find(" Modes "), std::string::npos);
  EXPECT_NE(line(text, 12).find("640 x 400 x 256"), std::string::npos);
  const textui::ColorScheme scheme;
  EXPECT_EQ(cell_attr(31, 11), scheme[textui::MAIN_TEXT]);  // row 0, available
  // Being unavailable wins over being selected: the bar on such a row does not show the highlight
  // colour.
  EXPECT_EQ(cell_attr(31, 12), scheme[textui::DIS_TEXT]);   // row 1, selected but unavailable
  EXPECT_EQ(cell_attr(31, 13), scheme[textui::MAIN_TEXT]);  // row 2
  EXPECT_EQ(cell_attr(31, 14), scheme[textui::DIS_TEXT]);   // row 3
  EXPECT_EQ(cell_attr(31, 15), scheme[textui::MAIN_TEXT]);  // row 4
  EXPECT_EQ(cell_attr(31, 16), scheme[textui::DIS_TEXT]);   // row 5
  // At the last wait row 2 is selected.
  attr = dumps.read("0004.attr");
  EXPECT_EQ(cell_attr(31, 13), scheme[textui::HIGH_TEXT]);
}

TEST_F(ModesMenu, TheScreenIsRestored) {
  // This cell lies under the menu, so both its character and its attribute must come back from the
  // saved screen.
  platform::console_put_cell(35, 12, 0x1E, 'Q');
  script("Esc");
  run([] { modes_menu(); });
  EXPECT_EQ(char_at(35, 12), 'Q');
  EXPECT_EQ(attr_at(35, 12), 0x1E);
  EXPECT_EQ(input::input.screenContext, input::ScreenContext::modes_menu);
}

TEST_F(ModesMenu, AClickOnANamePicksItsRow) {
  displayState.currentMode = 0;
  EXPECT_EQ(run_menu("click:35,14"), 3);
  // A click on an unavailable row leaves the menu open.
  machine(profile("vesa=101"));
  fill_mode_table();
  EXPECT_EQ(run_menu("click:35,14 Esc"), 0);
}

TEST_F(ModesMenu, OtherKeysSoundTheBell) {
  displayState.currentMode = 1;
  // Neither 'q' nor Left moves the bar, so Enter still takes row 1.
  EXPECT_EQ(run_menu("'q' Left Enter"), 1);
}

class ListModes : public skimmo_test::ProgramTest {
 protected:
  std::string list(const char* machine_text) {
    machine(profile(machine_text));
    int status = run([] { list_modes(); });
    // The status is expected to be 0 for each card listed here, even when there is no VGA card.
    EXPECT_EQ(status, 0);
    return out_text();
  }
};

TEST_F(ListModes, EveryModeOfACardThatHasThemAll) {
  // The VESA names are padded with blanks to the 17 characters of the longest one, and the padding
  // is printed; the first line shows its name without any.
  EXPECT_EQ(list("oem=Acme"),
            "OEM:  Acme                                    \n"
            "Video Memory:  4096 kb\n"
            "Supported modes:\n"
            "0x0013  0x0000  320 x 200 x 256\n"
            "0x4F02  0x0100  640 x 400 x 256  \n"
            "0x4F02  0x0101  640 x 480 x 256  \n"
            "0x4F02  0x0103  800 x 600 x 256  \n"
            "0x4F02  0x0105  1024 x 768 x 256 \n"
            "0x4F02  0x0107  1280 x 1024 x 256\n");
}

TEST_F(ListModes, ModesTheCardLacksShowZeros) {
  std::string out = list("vesa=101+103+105,gran=105:4,vram=1024,oem=Acme");
  EXPECT_NE(out.find("Video Memory:  1024 kb\n"), std::string::npos);
  // A mode the card lacks is still listed by name, with both register values 0, because the probe
  // leaves those fields unset.
  EXPECT_NE(out.find("0x0000  0x0000  640 x 400 x 256  \n"), std::string::npos);
  EXPECT_NE(out.find("0x4F02  0x0105  1024 x 768 x 256 \n"), std::string::npos);
  EXPECT_NE(out.find("0x0000  0x0000  1280 x 1024 x 256\n"), std::string::npos);
}

TEST_F(ListModes, MemoryIsMultipliedIn16Bits) {
  std::string out = list("vram=32768");
  // 32768 does not fit in a signed 16-bit number and wraps to -32768.
  EXPECT_NE(out.find("Video Memory:  -32768 kb\n"), std::string::npos);
}

TEST_F(ListModes, NoVesaCard) {
  // Without VESA there is one fixed line, whose numbers have two hex digits where the full listing
  // has four.
  EXPECT_EQ(list("vesa=none"),
            "No VESA card detected.\nSupported modes:\n0x13 0x00 320 x 200 x 256\n");
}

TEST_F(ListModes, NoVgaCard) {
  EXPECT_EQ(list("vga=0"), "");
  // The message goes to the error output, so the normal output stays empty.
  EXPECT_EQ(err_text(), "No VGA card present.\n");
}

}  // namespace
