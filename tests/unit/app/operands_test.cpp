// Operands of the command line: which arguments are files and directories,
// and what they leave for the file menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/app_internal.h"
#include "menu/menu.h"
#include "support/program_test.h"

namespace {

using platform::HostArgumentPath;
using Kind = platform::HostArgumentPath::Kind;

class OperandsTest : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    tmp.write("pics/a.gif", "x");
    tmp.write("pics/B.JPEG", "x");
    tmp.write("pics/notes.txt", "x");
    tmp.write("-r", "a file named like an option");
    tmp.write("*", "a file named like a usage request");
    tmp.write("other/c.bmp", "x");
    platform::dos_init("", tmp.path());  // the working directory at start
  }
  skimmo_test::TempDir tmp;
};

TEST_F(OperandsTest, WhichArgumentsAreOperands) {
  struct Case {
    std::string typed;
    bool options_ended;
    Kind kind;         // none: not an operand
    std::string path;  // below the temp tree
  } cases[] = {
      {"pics", false, Kind::directory, "pics"},
      {"pics/", false, Kind::directory, "pics"},
      {"./pics/../pics/a.gif", false, Kind::file, "pics/a.gif"},
      {"pics/a.gif", false, Kind::file, "pics/a.gif"},
      {"pics/A.GIF", false, Kind::none, ""},  // host names are exact here
      {"missing", false, Kind::none, ""},
      {"-r", false, Kind::none, ""},  // an option, whatever the disk holds
      {"*", false, Kind::none, ""},   // a usage request likewise
      {"-r", true, Kind::file, "-r"},
      {"*", true, Kind::file, "*"},
      {"missing", true, Kind::none, ""},
      {"", false, Kind::none, ""},
      {"", true, Kind::none, ""},
  };
  for (const Case& c : cases) {
    std::optional<HostArgumentPath> operand = app::command_line_operand(c.typed, c.options_ended);
    if (c.kind == Kind::none) {
      EXPECT_FALSE(operand) << c.typed;
      continue;
    }
    ASSERT_TRUE(operand) << c.typed;
    EXPECT_EQ(operand->kind, c.kind) << c.typed;
    EXPECT_EQ(operand->path, tmp.file(c.path)) << c.typed;
  }
}

TEST_F(OperandsTest, AbsolutePathsAreOperandsWhenTheyExist) {
  std::optional<HostArgumentPath> dir = app::command_line_operand(tmp.file("pics"), false);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->kind, Kind::directory);
  EXPECT_TRUE(app::command_line_operand("/", false));
  // One that names nothing is an option ("/h" asks for the usage pages).
  EXPECT_FALSE(app::command_line_operand("/h-no-such-path", false));
}

TEST_F(OperandsTest, DirectoriesSetTheStartPathAsPDoes) {
  app::CommandLineOperands operands;
  std::string start = "C:\\";
  operands.take(*app::command_line_operand("pics", false), start);
  EXPECT_EQ(start, platform::host_to_dos(tmp.file("pics")));
  operands.take(*app::command_line_operand("other", false), start);
  EXPECT_EQ(start, platform::host_to_dos(tmp.file("other")));
  operands.hand_to_menu();
  EXPECT_FALSE(menu::startFiles.pending) << "no files: nothing for the menu";
}

TEST_F(OperandsTest, FilesStartInTheFirstFilesDirectoryAndAreViewedInOrder) {
  app::CommandLineOperands operands;
  std::string start;
  for (const char* name : {"pics/B.JPEG", "other/c.bmp", "pics/notes.txt", "pics/a.gif"})
    operands.take(*app::command_line_operand(name, false), start);
  EXPECT_EQ(start, platform::host_to_dos(tmp.file("pics")));
  operands.hand_to_menu();
  const menu::StartFiles& s = menu::startFiles;
  EXPECT_TRUE(s.pending);
  EXPECT_EQ(s.bar_directory, tmp.file("pics"));
  EXPECT_EQ(s.bar_name, "B.JPEG");
  ASSERT_EQ(s.files.size(), 4u);
  // Beside the first by their names, elsewhere by their paths; a file no
  // reader takes has type 0.
  EXPECT_EQ(s.files[0].name, "B.JPEG");
  EXPECT_EQ(s.files[0].type, menu::flags::kJpg);
  EXPECT_EQ(s.files[1].name, tmp.file("other/c.bmp"));
  EXPECT_EQ(s.files[1].type, menu::flags::kBmp);
  EXPECT_EQ(s.files[2].name, "notes.txt");
  EXPECT_EQ(s.files[2].type, 0);
  EXPECT_EQ(s.files[3].name, "a.gif");
  EXPECT_EQ(s.files[3].type, menu::flags::kGif);
}

// What the command line says before any host starts, for these arguments.
app::OperandCheck check(std::vector<std::string> args) {
  args.insert(args.begin(), "skimmo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return app::check_operands_before_start(static_cast<int>(args.size()), argv.data());
}

TEST_F(OperandsTest, NamesThatExistNowhereEndTheRunBeforeItStarts) {
  // Before any host starts, names are the process's: relative to its
  // working directory.
  auto relative = [&](const std::string& name) {
    return std::filesystem::relative(tmp.file(name)).string() + (name.back() == '/' ? "/" : "");
  };
  const std::string missing = relative("pics/nonexist.gif");
  const struct {
    std::vector<std::string> args;
    std::string messages;  // "" for a run that goes on
  } cases[] = {
      {{relative("pics/a.gif"), relative("pics")}, ""},
      {{missing}, "skimmo: " + missing + ": No such file or directory\n"},
      {{relative("pics/a.gif") + "/x"},
       "skimmo: " + relative("pics/a.gif") + "/x: Not a directory\n"},
      // Every missing name is told, in order.
      {{missing, relative("pics/a.gif"), missing + "2"},
       "skimmo: " + missing + ": No such file or directory\nskimmo: " + missing +
           "2: No such file or directory\n"},
      // What looks like an option keeps the options' path: "/" too, which
      // is an option when it names nothing.
      {{"-x", "/nope-no-such-path", tmp.file("pics/nonexist.gif"), "*", "?", "-dfoo", "--helpme"},
       ""},
      // After "--" nothing looks like an option.
      {{"--", "-nope-no-such-file"}, "skimmo: -nope-no-such-file: No such file or directory\n"},
      {{"--", relative("-r")}, ""},
      // A control character of the name is shown, not sent.
      {{"a\x1b[2Jb"}, "skimmo: a?[2Jb: No such file or directory\n"},
      // The build information is asked for before anything is looked at.
      {{"SKMINFO", missing}, ""},
      {{missing, "SKMINFO"},
       "skimmo: " + missing +
           ": No such file or directory\nskimmo: SKMINFO: No such file or "
           "directory\n"},
  };
  for (const auto& c : cases) {
    app::OperandCheck got = check(c.args);
    EXPECT_EQ(got.messages, c.messages) << c.args.back();
    EXPECT_EQ(got.status, c.messages.empty() ? 0 : 66) << c.args.back();
  }
}

TEST_F(OperandsTest, StandardInputIsViewedWithoutMovingTheStartPath) {
  app::CommandLineOperands operands;
  std::string start = "C:\\";
  operands.take_standard_input("C:\\tmp\\0000ABCD");
  EXPECT_EQ(start, "C:\\");
  operands.take(*app::command_line_operand("pics/a.gif", false), start);
  EXPECT_EQ(start, platform::host_to_dos(tmp.file("pics")));
  operands.hand_to_menu();
  const menu::StartFiles& s = menu::startFiles;
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].name, "C:\\tmp\\0000ABCD");
  EXPECT_EQ(s.files[0].type, 0) << "its reader is chosen by its bytes";
  EXPECT_EQ(s.files[1].name, "a.gif");
  EXPECT_EQ(s.bar_directory, tmp.file("pics"));
  EXPECT_EQ(s.bar_name, "a.gif") << "the bar goes on the first named file";
}

TEST(HelpOrVersion, OnlyTheWholeWordsBeforeADoubleDashAsk) {
  for (std::vector<std::string> args : {std::vector<std::string>{"skimmo"},
                                        {"skimmo", "-h"},
                                        {"skimmo", "--helpme"},
                                        {"skimmo", "--", "--help"},
                                        {"skimmo", "--", "--version"},
                                        {"skimmo", "-version"}}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_FALSE(app::answer_help_or_version(static_cast<int>(args.size()), argv.data()))
        << args.back();
  }
}

TEST(ImageType, TheScanPassesDecide) {
  struct Case {
    const char* name;
    menu::FileTypeFlags type;
  } cases[] = {{"a.gif", 1},      {"A.GIF", 1},      {"b.bmp", 2},
               {"c.PCX", 4},      {"d.jpg", 8},      {"e.jpeg", 8},
               {"p.png", 0x80},   {"w.WebP", 0x100}, {"t.tif", 0x200},
               {"u.TIFF", 0x200}, {"h.heic", 0x400}, {"i.HEIF", 0x400},
               {"j.avif", 0x800}, {"k.JXL", 0x1000}, {"f.tar.gif", 1},
               {"g.gif.txt", 0},  {"gif", 0},        {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(menu::image_type_of(c.name), c.type) << c.name;
}

}  // namespace
