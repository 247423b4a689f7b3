// The configuration file of colours.
#include <fstream>
#include <string>

#include "app/app.h"
#include "platform/platform.h"
#include "support/program_test.h"
#include "support/temp_dir.h"
#include "textui/textui.h"
#include "textui/textui_internal.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;
using namespace textui;

// One line piece matched against the MAIN_TEXT pattern.
struct MatchCase {
  const char* line;
  std::optional<int64_t> value;  // none: the line does not match
};

TEST(ColourLineTest, ScanfRulesOfThePattern) {
  const MatchCase cases[] = {
      {"MAIN_TEXT (char) 31", 31},
      {"main_text (CHAR) 31", 31},           // letters case-blind
      {"MAIN_TEXT(char)31", 31},             // blanks match no white space too
      {"MAIN_TEXT \t (char)\t\t 31\n", 31},  // or any run of it
      {"MAIN_TEXT (char) 0x70", 0x70},
      {"MAIN_TEXT (char) 0X1f", 0x1F},
      {"MAIN_TEXT (char) 011", 9},  // octal
      {"MAIN_TEXT (char) 08", 0},   // octal stops at 8
      {"MAIN_TEXT (char) 0xg", 0},  // "0x" without a digit: the 0
      {"MAIN_TEXT (char) -1", -1},
      {"MAIN_TEXT (char) +12", 12},
      {"MAIN_TEXT (char) -0x10", -16},
      {"MAIN_TEXT (char) 300", 300},
      {"MAIN_TEXT (char) 15 and more", 15},  // the rest is ignored
      {"MAIN_TEXT (char) 15abc", 15},
      {" MAIN_TEXT (char) 15", std::nullopt},  // the key starts in the first column
      {"MAIN_TEXT = 15", std::nullopt},
      {"MAIN_TEXT (char)", std::nullopt},
      {"MAIN_TEXT (char) \n", std::nullopt},
      {"MAIN_TEXT (char) x", std::nullopt},
      {"MAIN_TEXT (char) - 1", std::nullopt},  // no blank after the sign
      {"MAIN_TEXT (chr) 1", std::nullopt},
      {"MAIN_TEX (char) 1", std::nullopt},
      {"MAIN_TEXTS (char) 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(match_colour_line(c.line, "MAIN_TEXT"), c.value) << "\"" << c.line << "\"";
}

class ConfigTest : public ProgramTest {
 protected:
  std::string path() const { return platform::host_to_dos(dir.path()) + "\\SKIMMO.CFG"; }
  void load(std::string_view contents) {
    dir.write("SKIMMO.CFG", contents);
    load_configuration(path());
  }
  TempDir dir;
};

TEST_F(ConfigTest, MissingFileReportsThePathAndPauses) {
  const int64_t before_ms = platform::clock_ms();
  load_configuration(path());
  // The path as the host names it.
  EXPECT_EQ(err_text(), "Error loading configuration file:  \n\r" + dir.file("SKIMMO.CFG") +
                            "\n\rUsing default colors.\n\r");
  EXPECT_GE(platform::clock_ms() - before_ms, 700);
  EXPECT_EQ(colorScheme.attr, ColorScheme{}.attr);
}

TEST_F(ConfigTest, EmptyOrCommentFilesKeepTheDefaults) {
  for (const char* contents : {"", "# my colours\n#MAIN_TEXT (char) 31\n", "\n\n\n"}) {
    load(contents);
    EXPECT_EQ(err_text(), "") << contents;
    EXPECT_EQ(colorScheme.attr, ColorScheme{}.attr) << contents;
  }
}

TEST_F(ConfigTest, ExampleFileSetsItsRoles) {
  load("# my colours\nMAIN_TEXT (char) 31\nhigh_text (char) 0x70\nDIR_TEXT(char)011\n");
  ColorScheme expected;
  expected[MAIN_TEXT] = 0x1F;
  expected[HIGH_TEXT] = 0x70;
  expected[DIR_TEXT] = 9;
  EXPECT_EQ(colorScheme.attr, expected.attr);
  EXPECT_EQ(err_text(), "");
}

TEST_F(ConfigTest, EveryKeySetsItsOwnRoleOnly) {
  const std::pair<const char*, Role> keys[] = {
      {"MAIN_TEXT", MAIN_TEXT},
      {"HIGH_TEXT", HIGH_TEXT},
      {"TITLE_TEXT", TITLE_TEXT},
      {"WIN_TEXT", WIN_TEXT},
      {"DIS_TEXT", DIS_TEXT},
      {"BRIGHT_TEXT", BRIGHT_TEXT},
      {"NORMAL_TEXT", NORMAL_TEXT},
      {"SHADOW_TEXT", SHADOW_TEXT},
      {"HELP_TEXT", HELP_TEXT},
      {"HOT_TEXT", HOT_TEXT},
      {"DEL_TEXT", DEL_TEXT},
      {"SEL_TEXT", SEL_TEXT},
      {"DIR_TEXT", DIR_TEXT},
      {"GIF_TEXT", list_role(image::ImageKind::gif)},
      {"BMP_TEXT", list_role(image::ImageKind::bmp)},
      {"PCX_TEXT", list_role(image::ImageKind::pcx)},
      {"JPG_TEXT", list_role(image::ImageKind::jpeg)},
      {"PNG_TEXT", list_role(image::ImageKind::png)},
      {"webp_text", list_role(image::ImageKind::webp)},
      {"TIFF_TEXT", list_role(image::ImageKind::tiff)},
      {"HEIF_TEXT", list_role(image::ImageKind::heif)},
      {"AVIF_TEXT", list_role(image::ImageKind::avif)},
      {"JXL_TEXT", list_role(image::ImageKind::jxl)},
  };
  for (const auto& [name, role] : keys) {
    colorScheme = {};
    load(std::string(name) + " (char) 0x77\n");
    ColorScheme expected;
    expected[role] = 0x77;
    EXPECT_EQ(colorScheme.attr, expected.attr) << name;
  }
  // The two roles without a key keep their defaults.
  colorScheme = {};
  load("HIGH_DEL_TEXT (char) 1\nABOUT_TEXT (char) 1\nHIGH_TEXT (char) 79\nSHADOW_TEXT (char) 7\n");
  EXPECT_EQ(color(HIGH_DEL_TEXT), 0x4E);
  EXPECT_EQ(color(ABOUT_TEXT), 0x09);
  EXPECT_EQ(color(HIGH_TEXT), 79);
}

TEST_F(ConfigTest, LowEightBitsOfTheNumber) {
  load("JPG_TEXT (char) 300\nMAIN_TEXT (char) -1\n");
  EXPECT_EQ(color(list_role(image::ImageKind::jpeg)), 0x2C);
  EXPECT_EQ(color(MAIN_TEXT), 0xFF);
  EXPECT_EQ(settings::settings.menuTextMode, 3);  // nothing else changes
  ColorScheme expected;
  expected[list_role(image::ImageKind::jpeg)] = 0x2C;
  expected[MAIN_TEXT] = 0xFF;
  EXPECT_EQ(colorScheme.attr, expected.attr);
}

TEST_F(ConfigTest, MalformedLinesAreIgnoredSilently) {
  load(" MAIN_TEXT (char) 15\nMAIN_TEXT = 15\nGIF_TEXT (char) none\nBMP_TEXT (char) 0x3\n");
  ColorScheme expected;
  expected[list_role(image::ImageKind::bmp)] = 3;
  EXPECT_EQ(colorScheme.attr, expected.attr);
  EXPECT_EQ(err_text(), "");
}

TEST_F(ConfigTest, LastLineOfAKeyWinsInAnyOrder) {
  load("SEL_TEXT (char) 1\nDIR_TEXT (char) 2\nSEL_TEXT (char) 3\n");
  EXPECT_EQ(color(SEL_TEXT), 3);
  EXPECT_EQ(color(DIR_TEXT), 2);
}

TEST_F(ConfigTest, LongLinesAreReadInPiecesOf29) {
  // 40 characters: a piece of 29 ("MAIN_TEXT (char) 1" and blanks), then one
  // of 11 that is a line of its own.
  std::string first = "MAIN_TEXT (char) 17";
  first.resize(29, ' ');
  const std::string second = "PCX_TEXT(c)";  // 11 characters: no match
  ASSERT_EQ((first + second).size(), 40u);
  load(first + second + "\n");
  EXPECT_EQ(color(MAIN_TEXT), 17);
  EXPECT_EQ(color(list_role(image::ImageKind::pcx)), 0x0A);
  // A key that starts in the 30th column is a line of its own and counts.
  load(std::string(29, '#') + "HIGH_TEXT (char) 0x1E\n");
  EXPECT_EQ(color(HIGH_TEXT), 0x1E);
  // A number cut by the piece's end keeps the digits of the first piece.
  colorScheme = {};
  load("NORMAL_TEXT    (char)       1234\n");  // "...1" then "234"
  EXPECT_EQ(color(NORMAL_TEXT), 1);
}

TEST_F(ConfigTest, WindowsLineEndsAreRead) {
  load("MAIN_TEXT (char) 31\r\nHIGH_TEXT (char) 0x70\r\n");
  EXPECT_EQ(color(MAIN_TEXT), 31);
  EXPECT_EQ(color(HIGH_TEXT), 0x70);
}

TEST_F(ConfigTest, FileThatCannotBeOpenedReportsWithoutPause) {
  dir.mkdir("SKIMMO.CFG");  // there, readable, but no file to open
  const int64_t before_ms = platform::clock_ms();
  load_configuration(path());
  EXPECT_EQ(err_text(), "Error loading configuration file.  Using default colors.\n\r");
  EXPECT_LT(platform::clock_ms() - before_ms, 700);
  EXPECT_EQ(colorScheme.attr, ColorScheme{}.attr);
}

TEST_F(ConfigTest, TheInstalledDefaultHoldsEveryKeyWithItsDefaultColour) {
  const std::string shipped = std::string(SKIMMO_SOURCE_DIR) + "/data/SKIMMO.CFG";
  // Read over a scheme of zeros: every keyed role must come from the file.
  colorScheme.attr.fill(0);
  load_configuration(platform::host_to_dos(shipped));
  EXPECT_EQ(err_text(), "");
  ColorScheme expected{};
  expected[HIGH_DEL_TEXT] = 0;  // the two roles without a key
  expected[ABOUT_TEXT] = 0;
  EXPECT_EQ(colorScheme.attr, expected.attr);
  // Each line fits one piece of the reader (29 characters, the line end
  // included), so no comment is split into a line that could be read.
  std::ifstream in(shipped);
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 28u) << line;
}

}  // namespace
