// The command line, the side-file names and the build-information check.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/app.h"
#include "app/app_internal.h"
#include "display/display.h"
#include "platform/side_files.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using skimmo_test::ProgramTest;

// Runs parse_command_line on these arguments (argument 0 is the program).
// `parse` ends the line with -? (left with Esc), so the options are read and
// the run ends before the file menu; `parse_through` runs to the file menu in
// a directory of one file, which Esc leaves.
class CommandLineTest : public ProgramTest {
 protected:
  // The list is taken by value because -? is added to it. It has to come last: arguments after a
  // help request are not read.
  int parse(std::vector<std::string> args) {
    args.push_back("-?");
    return parse_through(args);
  }
  // storage_ owns the strings and argv_ points into them, so storage_ must not change between
  // filling argv_ and the end of the run. The tests expect 0 when the usage pages end the run and
  // -1 when the file menu is left with Esc.
  int parse_through(std::vector<std::string> args) {
    dir_.write("ONE.GIF", "GIF89a");
    args.insert(args.begin(), program_);
    storage_ = args;
    script("Esc");
    // A test may call this several times; pointers from an earlier call would otherwise stay in
    // front and refer to replaced strings.
    argv_.clear();
    for (auto& a : storage_) argv_.push_back(a.data());
    // The closing null follows the convention for argv and is not counted in the argument count,
    // which is taken from storage_.
    argv_.push_back(nullptr);
    return run([&] { app::parse_command_line(static_cast<int>(storage_.size()), argv_.data()); });
  }
  // Makes the temporary directory the start path, so that the file menu finds ONE.GIF there.
  std::string dir_option() const { return "-p" + platform::host_to_dos(dir_.path()); }
  skimmo_test::TempDir dir_;
  std::string program_ = "C:\\TOOLS\\SKIMMO.EXE";  // argument 0
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

// The number is cut to 16 bits before the check: 32768 becomes -32768 and 65536 becomes 0, both
// giving 7700, while 66536 wraps to 1000 and is accepted. Text after the digits is ignored, as in
// "2000x".
TEST(DelayOption, ValuesBelowAThousandOrNegativeIn16BitsGiveTheDefault) {
  struct Case {
    const char* text;
    int16_t ms;
  } cases[] = {{"500", 7700},    {"1000", 1000},  {"", 7700},      {"12345", 12345},
               {"32767", 32767}, {"32768", 7700}, {"65536", 7700}, {"66536", 1000},
               {"-5", 7700},     {"abc", 7700},   {"999", 7700},   {"2000x", 2000}};
  for (const Case& c : cases) EXPECT_EQ(app::delay_option_value(c.text), c.ms) << c.text;
}

// Both "-" and "/" introduce an option and the letter's case does not matter: /D3000 replaces the
// 2000 set by -d2000.
TEST_F(CommandLineTest, OptionsTakeEffectInOrderAndLaterOnesOverride) {
  EXPECT_EQ(parse({"-d2000", "/D3000", "-a", "-i", "-r", "-s", "-t", "-l", "-mr", "-k"}), 0);
  const settings::Settings& s = settings::settings;
  EXPECT_EQ(s.randomDelayMs, 3000);
  EXPECT_FALSE(s.autoDeselect);
  EXPECT_TRUE(s.showFileInfo);
  EXPECT_TRUE(s.randomMode);
  EXPECT_FALSE(s.autoFit);
  EXPECT_TRUE(s.randomChangeDir);
  EXPECT_EQ(s.menuTextMode, 64);
  EXPECT_EQ(s.colorMode, 'R');
}

// The -mg before it makes the zero meaningful: a bare -m clears the mode set earlier instead of
// leaving it.
TEST_F(CommandLineTest, ColorModeWithoutLetterIsZero) {
  parse({"-mg", "-m"});
  EXPECT_EQ(settings::settings.colorMode, 0);
}

// The build codes are seven characters long, and so is "-D12345", which therefore gets as far as
// the comparison with them. The delay of 12345 shows that the option was still intact when it was
// parsed afterwards.
TEST_F(CommandLineTest, FirstArgumentOfSevenCharactersThatIsNoCodeIsAnOrdinaryOption) {
  script("Esc");
  dir_.write("ONE.GIF", "GIF89a");
  storage_ = {"C:\\SKIMMO.EXE", "-D12345", dir_option()};
  for (auto& a : storage_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  int status = run([&] { app::program_entry(3, argv_.data()); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(settings::settings.randomDelayMs, 12345);
  // argv_ points into storage_, so a change made to the argument in place would show here.
  EXPECT_EQ(storage_[1], "-D12345");  // put back as typed
  EXPECT_EQ(out_text().find("Source Version"), std::string::npos);
}

TEST_F(CommandLineTest, BuildCodesPrintTheBuildInformationAndNothingElse) {
  for (std::string code : {"SKMINFO", "skimmo7"}) {
    machine({});
    storage_ = {"C:\\SKIMMO.EXE", code};
    // storage_ has just been replaced, so the pointers of the previous code must go; with a count
    // of 2 only the first two entries are read, and those would be the old ones.
    argv_.clear();
    for (auto& a : storage_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    EXPECT_EQ(run([&] { app::program_entry(2, argv_.data()); }), 0) << code;
    const std::string& out = out_text();
    EXPECT_NE(out.find("\nTime:  "), std::string::npos);
    EXPECT_NE(out.find("File:  entry.cpp\n"), std::string::npos);
    EXPECT_NE(out.find("Built by SKIMMO team."), std::string::npos);
    EXPECT_NE(out.find("\nSource Version:    7.00\n"), std::string::npos);
    EXPECT_NE(out.find("Memory available:  "), std::string::npos);
    EXPECT_NE(out.find("XMS available:  "), std::string::npos);
    EXPECT_NE(out.find("VMS available:  "), std::string::npos);
    // Nothing else started: no banner, the start-up mode untouched.
    EXPECT_EQ(row_text(1).find("Version"), std::string::npos);
  }
}

// The codes match only as spelled, so "skminfo" prints no build information and is left as typed.
TEST_F(CommandLineTest, CodesCompareWithLetterCase) {
  storage_ = {"C:\\SKIMMO.EXE", "skminfo"};
  for (auto& a : storage_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  run([&] { app::program_entry(2, argv_.data()); });
  EXPECT_EQ(out_text().find("Source Version"), std::string::npos);
  EXPECT_EQ(storage_[1], "skminfo");
}

// The run pauses at least 700 ms on the report and then goes on, which the -r after it proves.
TEST_F(CommandLineTest, ArgumentThatIsNoOptionIsReportedUpperCasedAndSkipped) {
  int64_t before = platform::clock_ms();
  EXPECT_EQ(parse({"picture.gif", "-r"}), 0);
  EXPECT_NE(err_text().find("Invalid option:  PICTURE.GIF\n"), std::string::npos);
  EXPECT_GE(platform::clock_ms() - before, 700);
  EXPECT_TRUE(settings::settings.randomMode);
}

TEST_F(CommandLineTest, HelpLettersAndUnknownLettersEndWithTheUsagePages) {
  // ("-" alone is the picture on standard input.)
  for (std::string arg : {"-?", "/h", "-*", "*", "?", "-x", "/H"}) {
    machine({});
    script("Esc");
    EXPECT_EQ(parse_through({arg, "-r"}), 0) << arg;
    EXPECT_FALSE(settings::settings.randomMode) << arg << ": arguments after it are not read";
  }
}

// Code 8 has no text of its own in the exit routine, so the general message with the number
// appears. It has to go to standard error, as there is no log to take it.
TEST_F(CommandLineTest, LogFileThatCannotBeCreatedEndsWithCode8OnStandardError) {
  EXPECT_EQ(parse_through({"-e/no/such/dir/x.log"}), 8);
  EXPECT_NE(err_text().find("Undefined Error:  8"), std::string::npos);
}

// -e comes before the bad argument, so the log is already open when the report is made. The line
// then goes to the log instead of standard error, and the file keeps the letter case of its name.
TEST_F(CommandLineTest, LogFileReceivesTheErrorLines) {
  skimmo_test::TempDir dir;
  std::string log = dir.file("Run.Log");
  EXPECT_EQ(parse({"-e" + log, "oops"}), 0);
  EXPECT_EQ(dir.read("Run.Log"), "Invalid option:  OOPS\n");
  EXPECT_EQ(err_text().find("Invalid option"), std::string::npos);
}

// The base name keeps its leading backslash, so it can be appended to the program directory, which
// has none at its end: "C:\TOOLS" and "\SKIMMO.CFG" make a full path.
TEST_F(CommandLineTest, SideFileNamesComeFromTheProgramPath) {
  EXPECT_EQ(parse_through({dir_option()}), -1);
  EXPECT_EQ(settings::settings.configFileName, "\\SKIMMO.CFG");
  EXPECT_EQ(settings::settings.statsFileName, "\\SKIMMO.STC");
  EXPECT_EQ(settings::settings.programDirectory, "C:\\TOOLS");
  // The configuration file's path, which the driver loader then turns into
  // the driver file's.
  EXPECT_EQ(settings::pathBuffer, "C:\\TOOLS\\SKIMMO.DRV");
}

// The run ends before the file menu, so no start directory is given.
TEST_F(CommandLineTest, NoVgaAndNoDriverEndsWithCode12) {
  platform::MachineProfile p;
  p.vga = false;
  machine(p);
  EXPECT_EQ(parse_through({}), 12);
  EXPECT_NE(err_text().find("Requires VGA card."), std::string::npos);
}

// Mode 0x13 is the standard VGA mode of 320 x 200 in 256 colours. The two blanks at the end of the
// name are part of the comparison.
TEST_F(CommandLineTest, VgaCheckFillsTheFirstModeRow) {
  EXPECT_EQ(parse_through({dir_option()}), -1);
  const display::ModeEntry& row = display::ModeTable[0];
  EXPECT_EQ(row.bankFactor, 1);
  EXPECT_EQ(row.setModeAX, 0x13);
  EXPECT_EQ(row.width, 320);
  EXPECT_EQ(row.height, 200);
  EXPECT_STREQ(row.name, "320 x 200 x 256  ");
}

// Mixes empty, valueless, very long and non-ASCII arguments with 300 more. The twenty nines are
// too large even for 64 bits and must end as the default delay of 7700, not as some wrapped value.
TEST_F(CommandLineTest, AnyArgumentListIsSafe) {
  std::vector<std::string> args = {
      "", "-d", "-p", "-m", "x", std::string(5000, 'A'), "\xff\xfe\x80", "-d\xff"};
  for (int i = 0; i < 300; ++i) args.push_back(i % 2 ? "-a" : "-d99999999999999999999");
  EXPECT_EQ(parse(args), 0);
  EXPECT_EQ(settings::settings.randomDelayMs, 7700);
}

// Both functions work from the last "/" or "\". The base name keeps that separator and the
// directory drops it, so "C:\A" gives "\A" and "C:". Without a separator, or with one only at the
// start as in "\X", the path stays whole in both.
TEST(PathNaming, BaseNameAndDirectory) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
  } cases[] = {{"C:\\TOOLS\\SKIMMO.EXE", "\\SKIMMO.EXE", "C:\\TOOLS"},
               {"SKIMMO.EXE", "SKIMMO.EXE", "SKIMMO.EXE"},
               {"C:", "C:", "C:"},
               {"\\X", "\\X", "\\X"},
               {"C:\\A", "\\A", "C:"},
               {"/usr/bin/skimmo", "/skimmo", "/usr/bin"}};
  for (const Case& c : cases) {
    std::string base;
    settings::path_base_name(base, c.path);
    EXPECT_EQ(base, c.base) << c.path;
    // path_directory shortens its argument in place, so it gets a copy.
    std::string dir = c.path;
    settings::path_directory(dir);
    EXPECT_EQ(dir, c.dir) << c.path;
  }
}

// An installed copy: the user's place for SKIMMO.CFG, and the shared default.
class InstalledConfiguration : public CommandLineTest {
 protected:
  // The user's directory exists but is left empty, so by default only the shared file can be
  // found; tests add or remove files before they parse.
  void SetUp() override {
    CommandLineTest::SetUp();
    places_.write("share/SKIMMO.CFG", "MAIN_TEXT (char) 0x1E\n");
    places_.mkdir("user");
    platform::set_side_file_places({.config_dir = places_.file("user"),
                                    .state_dir = places_.file("state"),
                                    .default_config = places_.file("share/SKIMMO.CFG"),
                                    .create_dirs = true});
    // Replaces the C:\TOOLS path as argument 0, so that the run names the program as the platform
    // does.
    program_ = platform::dos_program_path();
  }
  skimmo_test::TempDir places_;
};

TEST_F(InstalledConfiguration, WithoutAUserFileTheSharedDefaultIsRead) {
  EXPECT_EQ(parse_through({dir_option()}), -1);
  EXPECT_EQ(err_text().find("Error loading configuration file"), std::string::npos) << err_text();
  EXPECT_EQ(textui::colorScheme[textui::MAIN_TEXT], 0x1E);
  // The driver is still looked for beside the user's configuration.
  EXPECT_EQ(settings::pathBuffer, platform::host_to_dos(places_.file("user")) + "\\SKIMMO.DRV");
}

// The files are alternatives and are not merged: MAIN_TEXT keeps its built-in colour although the
// shared file sets it to 0x1E.
TEST_F(InstalledConfiguration, TheUsersOwnFileWins) {
  places_.write("user/SKIMMO.CFG", "HIGH_TEXT (char) 0x70\n");
  EXPECT_EQ(parse_through({dir_option()}), -1);
  EXPECT_EQ(textui::colorScheme[textui::HIGH_TEXT], 0x70);
  EXPECT_EQ(textui::colorScheme[textui::MAIN_TEXT], textui::ColorScheme{}.attr[textui::MAIN_TEXT])
      << "the shared default is not read as well";
}

// A missing configuration is reported with the host path, but does not end the run: the file menu
// is still reached.
TEST_F(InstalledConfiguration, NeitherFileReportsTheUsersPath) {
  std::remove(places_.file("share/SKIMMO.CFG").c_str());
  EXPECT_EQ(parse_through({dir_option()}), -1);
  EXPECT_NE(err_text().find("Error loading configuration file:  \n\r" +
                            places_.file("user/SKIMMO.CFG") + "\n\r"),
            std::string::npos)
      << err_text();
}

}  // namespace
