// The real binary's command line as a Linux user types it: directories and
// files as operands, "--", names that exist nowhere, and "--help" and
// "--version" answered without a host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/gif_writer.h"
#include "support/jpeg_codec.h"
#include "support/png_read.h"
#include "support/png_webp_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

constexpr uint8_t kBar = 0x4F;  // HIGH_TEXT, the cursor bar's default colour

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string as_text(const testsupport::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A 32 x 32 picture of one colour.
std::string solid_gif(uint8_t r, uint8_t g, uint8_t b) {
  return testsupport::solid_gif_text(32, 32, 1, {0, 0, 0, r, g, b});
}

std::string solid_jpeg(uint8_t r, uint8_t g, uint8_t b) {
  testsupport::JpegImage image;
  image.width = image.height = 32;
  for (int i = 0; i < 32 * 32; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return as_text(testsupport::encode_jpeg(image));
}

// The colour at the middle of a graphics dump.
std::array<int, 3> middle_colour(const Dump& dump) {
  skimmo_test::Png png;
  if (!skimmo_test::read_png(dump.png, &png)) return {-1, -1, -1};
  size_t at = (size_t(png.height / 2) * size_t(png.width) + size_t(png.width / 2)) * 3;
  return {png.rgb[at], png.rgb[at + 1], png.rgb[at + 2]};
}

// The size of a graphics dump.
std::pair<int, int> frame_size(const Dump& dump) {
  skimmo_test::Png png;
  if (!skimmo_test::read_png(dump.png, &png)) return {-1, -1};
  return {png.width, png.height};
}

// A field of the statistics file (little-endian, 4 bytes at `offset`).
int32_t statistics_field(const std::string& home, size_t offset) {
  std::ifstream in(home + "/SKIMMO.STC", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < offset + 4) return -1;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + size_t(i)]);
  return static_cast<int32_t>(v);
}
constexpr size_t kFatalErrors = 30;
constexpr size_t kErrors = 26;

class CommandLineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("pics/red.gif", solid_gif(255, 0, 0));
    dir.write("pics/blue.jpg", solid_jpeg(0, 0, 255));
    dir.write("pics/-odd-name.gif", solid_gif(0, 255, 0));
    dir.write("pics/notes.txt", "not a picture");
    dir.mkdir("pics/sub");
  }
  RunResult run(std::vector<std::string> args, const std::string& input,
                const std::string& cwd = "") {
    RunOptions o;
    o.args = std::move(args);
    o.input = input;
    o.cwd = cwd.empty() ? dir.path() : cwd;
    return skimmo_test::run_skimmo(o);
  }
  static std::vector<const Dump*> graphics(const RunResult& r) {
    std::vector<const Dump*> out;
    for (const Dump& d : r.dumps)
      if (d.graphics) out.push_back(&d);
    return out;
  }
  // The last screen of the file menu (the run's very last dump is the
  // banner of its end).
  static const Dump& menu_of(const RunResult& r) {
    for (size_t i = r.dumps.size(); i-- > 0;)
      if (contains(r.dumps[i].text, "File Count:")) return r.dumps[i];
    ADD_FAILURE() << "no file menu";
    return r.dumps.back();
  }
  // The row of the menu that lists `name`, or -1.
  static int row_of(const Dump& d, const std::string& name) {
    for (int row = 1; row < 24; ++row)
      if (d.row(row).find("\xE2\x94\x82" + name + " ") == 0) return row;
    return -1;
  }
  TempDir dir;
};

TEST_F(CommandLineE2E, DirectoryOperandStartsTheMenuThere) {
  for (const std::string& operand :
       {std::string("pics"), dir.file("pics"), dir.file("pics/sub/..")}) {
    RunResult r = run({operand}, "Esc");
    EXPECT_EQ(r.status, 0) << operand << ": " << r.err;
    EXPECT_FALSE(contains(r.err, "Invalid option")) << operand;
    ASSERT_FALSE(r.dumps.empty()) << operand;
    EXPECT_TRUE(contains(r.dumps[0].row(0), "\\pics ]")) << operand << ": " << r.dumps[0].row(0);
    EXPECT_GE(row_of(r.dumps[0], "red.gif"), 1) << operand;
    EXPECT_TRUE(graphics(r).empty()) << operand;
  }
}

TEST_F(CommandLineE2E, FileOperandIsViewedThenTheMenuHasTheBarOnIt) {
  // From elsewhere, by a path: the viewer waits (ten seconds pass with no
  // key), Tab shows the next mode, and only the returning key opens the
  // menu in the file's directory.
  dir.mkdir("elsewhere");
  RunResult r =
      run({"../pics/red.gif"}, "wait:10000 Tab wait:10000 Esc Esc", dir.file("elsewhere"));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 3u);
  ASSERT_TRUE(r.dumps[0].graphics);
  ASSERT_TRUE(r.dumps[1].graphics) << "the picture is still there after ten seconds";
  EXPECT_EQ(middle_colour(r.dumps[0]), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(middle_colour(r.dumps[1]), (std::array<int, 3>{255, 0, 0}));
  EXPECT_NE(frame_size(r.dumps[0]), frame_size(r.dumps[1])) << "Tab went on to the next mode";
  EXPECT_EQ(graphics(r).size(), 2u);
  const Dump& menu = menu_of(r);
  EXPECT_TRUE(contains(menu.row(0), "\\pics ]")) << menu.row(0);
  int row = row_of(menu, "red.gif");
  ASSERT_GE(row, 1);
  EXPECT_EQ(menu.attr_at(1, row), kBar);
  EXPECT_NE(menu.attr_at(1, 1), kBar) << "the bar is on the file, not on the first entry";
}

TEST_F(CommandLineE2E, TwoFilesAreViewedInTurn) {
  RunResult r = run({"red.gif", "blue.jpg"}, "Esc Esc Alt-L Esc Esc", dir.file("pics"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(middle_colour(*shown[0]), (std::array<int, 3>{255, 0, 0}));
  std::array<int, 3> blue = middle_colour(*shown[1]);
  EXPECT_LT(blue[0], 40);
  EXPECT_GT(blue[2], 200);
  // Both are in the Last Ten list, in the order they were shown; the bar is
  // on the first.
  const Dump* last_ten = nullptr;
  for (const Dump& d : r.dumps)
    if (contains(d.text, "Last Ten")) last_ten = &d;
  ASSERT_NE(last_ten, nullptr);
  // Names in the box stand two cells right of its frame.
  size_t first = last_ten->text.find("\xE2\x94\x82  red.gif");
  size_t second = last_ten->text.find("\xE2\x94\x82  blue.jpg");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(menu_of(r).attr_at(1, row_of(menu_of(r), "red.gif")), kBar);
}

TEST_F(CommandLineE2E, ViewerKeysActAndAnyReturningKeyGoesOnToTheNextFile) {
  // The arrows pan, Alt-G greys, and Space returns: the next file follows,
  // then the menu after the last.
  RunResult r = run({"red.gif", "blue.jpg"}, "Down Alt-G Space Space Esc", dir.file("pics"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 4u);
  std::array<int, 3> grey = middle_colour(*shown[2]);
  EXPECT_EQ(grey[0], grey[1]) << "Alt-G showed red in grey";
  EXPECT_EQ(grey[1], grey[2]);
  std::array<int, 3> next = middle_colour(*shown[3]);
  EXPECT_EQ(next[0], next[2]) << "blue.jpg in grey too: the colour mode stays";
  EXPECT_TRUE(contains(menu_of(r).row(0), "\\pics ]"));
}

TEST_F(CommandLineE2E, OptionsApplyAsFromTheMenu) {
  // A picture larger than the first mode: with -s it stays in that mode,
  // without it the mode is chosen; -m greys it. Each shows exactly as
  // Enter in the menu shows it with the same options.
  dir.write("pics/big.gif", testsupport::solid_gif_text(400, 300, 1, {0, 0, 0, 200, 40, 40}));
  for (std::vector<std::string> options :
       {std::vector<std::string>{"-s"}, std::vector<std::string>{}, {"-mg"}, {"-s", "-mb"}}) {
    std::vector<std::string> args = options;
    args.push_back("big.gif");
    RunResult operand = run(args, "Esc Esc", dir.file("pics"));
    // From the menu: the bar put on it by typing its name.
    RunResult menu = run(options, "'big' Enter Esc Esc", dir.file("pics"));
    ASSERT_EQ(operand.status, 0) << operand.err;
    ASSERT_EQ(menu.status, 0) << menu.err;
    ASSERT_EQ(graphics(operand).size(), 1u);
    ASSERT_EQ(graphics(menu).size(), 1u);
    skimmo_test::Png a, b;
    ASSERT_TRUE(skimmo_test::read_png(graphics(operand)[0]->png, &a));
    ASSERT_TRUE(skimmo_test::read_png(graphics(menu)[0]->png, &b));
    EXPECT_EQ(a.width, b.width) << (options.empty() ? "" : options[0]);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.rgb, b.rgb);
  }
  RunResult fixed = run({"-s", "big.gif"}, "Esc Esc", dir.file("pics"));
  RunResult chosen = run({"big.gif"}, "Esc Esc", dir.file("pics"));
  EXPECT_NE(frame_size(*graphics(fixed)[0]), frame_size(*graphics(chosen)[0]))
      << "-s keeps the mode that automatic choice would change";
}

TEST_F(CommandLineE2E, DoubleDashMakesANameWithADashAnOperand) {
  RunResult r = run({"--", "-odd-name.gif"}, "Esc Esc", dir.file("pics"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "Invalid option")) << r.err;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(middle_colour(*shown[0]), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(menu_of(r).attr_at(1, row_of(menu_of(r), "-odd-name.gif")), kBar);

  // Without "--" it is an option letter O that the table does not list: usage.
  RunResult usage = run({"-odd-name.gif"}, "Esc", dir.file("pics"));
  EXPECT_EQ(usage.status, 0);
  EXPECT_TRUE(contains(usage.out, "Valid options are:"));
}

TEST_F(CommandLineE2E, NamesThatExistNowhereEndTheRunWith66BeforeAnyScreen) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"nonexist.gif"}, "skimmo: nonexist.gif: No such file or directory\n"},
      {{"--", "-r"}, "skimmo: -r: No such file or directory\n"},
      {{"red.gif", "nonexist.gif", "-s"}, "skimmo: nonexist.gif: No such file or directory\n"},
      {{"red.gif/x"}, "skimmo: red.gif/x: Not a directory\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args, "Esc", dir.file("pics"));
    EXPECT_EQ(r.status, 66) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.dumps.empty()) << "no screen shown: " << c.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(statistics_field(r.home, 0), -1) << "no side file touched";
  }
  // A name beginning with "/" that is no host path is an option as before.
  RunResult r = run({"/nonexistent-dir-of-the-test"}, "Esc");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Valid options are:")) << "letter N is not an option: usage";
}

TEST_F(CommandLineE2E, ANameTheUserMayNotReachIsToldWithTheSystemsMessage) {
  if (!skimmo_test::running_as_root()) GTEST_SKIP() << "the check runs as root for another user";
  dir.mkdir("closed");
  dir.write("closed/inside.gif", solid_gif(1, 2, 3));
  skimmo_test::run_as_unprivileged_user(dir.path(), [&] {
    chmod(dir.file("closed").c_str(), 0);
    RunResult r = run({"closed/inside.gif"}, "Esc", dir.path());
    EXPECT_EQ(r.status, 66);
    EXPECT_EQ(r.err, "skimmo: closed/inside.gif: Permission denied\n");
    EXPECT_TRUE(r.dumps.empty());
    chmod(dir.file("closed").c_str(), 0755);
  });
}

TEST_F(CommandLineE2E, ContentDecidesWhenTheNameMisleadsOrNamesNoType) {
  testsupport::PngImage png;
  png.width = png.height = 32;
  for (int i = 0; i < 32 * 32; ++i) png.samples.insert(png.samples.end(), {0, 0, 255});
  testsupport::Bytes png_bytes = testsupport::encode_png(png);
  dir.write("pics/wrong.jpg", as_text(png_bytes));
  dir.write("pics/photo", solid_jpeg(0, 255, 0));
  RunResult r = run({"wrong.jpg", "photo"}, "Esc Esc Esc", dir.file("pics"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 2u);
  std::array<int, 3> blue = middle_colour(*shown[0]);
  EXPECT_LT(blue[0], 40);
  EXPECT_GT(blue[2], 200);
  std::array<int, 3> green = middle_colour(*shown[1]);
  EXPECT_GT(green[1], 200);
  EXPECT_LT(green[0], 40);
  EXPECT_FALSE(contains(r.err, "Not a JPEG")) << r.err;
  // The list still lists and colours by name: wrong.jpg as a JPEG, photo not at all.
  EXPECT_GE(row_of(menu_of(r), "wrong.jpg"), 1);
  EXPECT_EQ(row_of(menu_of(r), "photo"), -1);
}

TEST_F(CommandLineE2E, AFileNoReaderTakesShowsItsReadStatus) {
  RunResult r = run({dir.file("pics/notes.txt")}, "Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "Invalid option"));
  EXPECT_TRUE(graphics(r).empty());
  ASSERT_GE(r.dumps.size(), 2u);
  EXPECT_TRUE(contains(r.dumps[0].text, "Image Read Status:  File is not of standard type"))
      << r.dumps[0].text;
  EXPECT_TRUE(contains(r.dumps[0].text, "notes.txt")) << r.dumps[0].text;
  EXPECT_TRUE(contains(r.dumps[1].row(0), "\\pics ]"));
  EXPECT_EQ(r.dumps[1].attr_at(1, 1), kBar) << "the bar stays on the first entry";
  EXPECT_EQ(statistics_field(r.home, kErrors), 1) << "a failed read counts as an error";
}

TEST_F(CommandLineE2E, StandardInputIsAPictureLikeAFileOperand) {
  testsupport::PngImage png;
  png.width = png.height = 32;
  for (int i = 0; i < 32 * 32; ++i) png.samples.insert(png.samples.end(), {255, 0, 0});
  dir.write("x.png", as_text(testsupport::encode_png(png)));
  dir.mkdir("swap");
  RunOptions o;
  o.args = {"-"};
  o.input = "Esc Esc";
  o.cwd = dir.file("pics");
  o.stdin_path = dir.file("x.png");
  o.env = {{"TEMP", dir.file("swap")}};
  RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(middle_colour(*shown[0]), (std::array<int, 3>{255, 0, 0}));
  // The menu opens where the run started; the copy is gone.
  EXPECT_TRUE(contains(menu_of(r).row(0), "\\pics ]"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("swap")));

  // An empty standard input is a file of no standard type, on screen.
  o.stdin_path = "";
  RunResult empty = skimmo_test::run_skimmo(o);
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(graphics(empty).empty());
  ASSERT_FALSE(empty.dumps.empty());
  EXPECT_TRUE(contains(empty.dumps[0].text, "File is not of standard type"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("swap")));
}

// The copy of standard input has no name in the swap place while it is
// made: a kill then leaves nothing there.
TEST_F(CommandLineE2E, AKillWhileStandardInputIsCopiedLeavesNothingInTheSwapPlace) {
  dir.mkdir("swap");
  const std::string swap = dir.file("swap");
  int ends[2];
  // Neither end reaches the program but as its standard input.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  pid_t pid = skimmo_test::start_skimmo(
      {"-"}, {{"SKIMMO_INPUT", "Esc Esc"}, {"SKIMMO_HOME", dir.path()}, {"TEMP", swap}}, "",
      ends[0]);
  close(ends[0]);
  // The first bytes come and the writer stays: the copy waits for more.
  ASSERT_EQ(write(ends[1], "GIF89a", 6), 6);
  // Until the program holds a file on the swap place's disk.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool holds = false;
  for (int look = 0; look < 1000 && !holds; ++look) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      std::error_code unreadable;
      auto target = std::filesystem::read_symlink(fd.path(), unreadable).string();
      if (!unreadable && target.rfind(swap + "/", 0) == 0) holds = true;
    }
    if (!holds) usleep(10'000);
  }
  EXPECT_TRUE(holds) << "the copy was never made";
  EXPECT_TRUE(std::filesystem::is_empty(swap)) << "the copy has a name";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(ends[1]);
  EXPECT_TRUE(std::filesystem::is_empty(swap));
}

TEST_F(CommandLineE2E, AClosedWindowEndsTheRunAsEscDoes) {
  // From the viewer: the viewer is left, the files after it are not shown,
  // the run ends with 0 and no fatal error counted.
  RunResult r = run({"red.gif", "blue.jpg"}, "close", dir.file("pics"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(graphics(r).size(), 1u);
  EXPECT_EQ(statistics_field(r.home, kFatalErrors), 0);
  // With files marked, the delete confirmation is asked first; No keeps them.
  RunResult marked = run({}, "Down Down Del close 'n'", dir.file("pics"));
  EXPECT_EQ(marked.status, 0) << marked.err;
  bool asked = false;
  for (const Dump& d : marked.dumps) asked = asked || contains(d.text, "Delete tagged files?");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(dir.exists("pics/blue.jpg"));
  EXPECT_EQ(statistics_field(marked.home, kFatalErrors), 0);
  // A break stays a break.
  RunResult broken = run({"red.gif"}, "break", dir.file("pics"));
  EXPECT_EQ(broken.status, 3);
  EXPECT_EQ(statistics_field(broken.home, kFatalErrors), 1);
}

TEST_F(CommandLineE2E, TheWheelMovesTheBarAndPans) {
  RunResult r = run({}, "wheeldown wheeldown wheelup Esc", dir.file("pics"));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), 4u);
  // ".." "sub" then the files: two down and one up leave the bar on the second entry.
  EXPECT_EQ(r.dumps[0].attr_at(1, 1), kBar);
  EXPECT_EQ(r.dumps[1].attr_at(1, 2), kBar);
  EXPECT_EQ(r.dumps[2].attr_at(1, 3), kBar);
  EXPECT_EQ(r.dumps[3].attr_at(1, 2), kBar);
  // In the viewer the wheel pans a picture taller than the screen, as Down does.
  dir.write("pics/tall.gif", testsupport::solid_gif_text(64, 600, 1, {0, 0, 0, 0, 0, 255}));
  RunResult wheel = run({"-s", "tall.gif"}, "wheeldown Esc Esc", dir.file("pics"));
  RunResult down = run({"-s", "tall.gif"}, "Down Esc Esc", dir.file("pics"));
  ASSERT_EQ(graphics(wheel).size(), 2u);
  ASSERT_EQ(graphics(down).size(), 2u);
  skimmo_test::Png a, b;
  ASSERT_TRUE(skimmo_test::read_png(graphics(wheel)[1]->png, &a));
  ASSERT_TRUE(skimmo_test::read_png(graphics(down)[1]->png, &b));
  EXPECT_EQ(a.rgb, b.rgb);
}

// A run with standard input closed, no display, and a host that could not
// start: what --help and --version write.
struct PlainRun {
  int status = -1;
  std::string out, err;
};

PlainRun run_closed(const std::string& arg, const TempDir& tmp) {
  PlainRun result;
  std::string out = tmp.file("out"), err = tmp.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    close(0);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SKIMMO_HOST", "sdl", 1);  // a window, which cannot open here
    setenv("SKIMMO_HOME", tmp.file("home").c_str(), 1);
    setenv("SKIMMO_DUMP", tmp.file("dumps").c_str(), 1);
    setenv("SKIMMO_MACHINE", "mode=9", 1);  // refused by any run that reads it
    execl(SKIMMO_BINARY, SKIMMO_BINARY, arg.c_str(), "-v", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = tmp.read("out");
  result.err = tmp.read("err");
  return result;
}

TEST(CommandLinePlainE2E, HelpWritesTheUsagePagesAsPlainText) {
  TempDir tmp;
  tmp.mkdir("home");
  PlainRun r = run_closed("--help", tmp);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The three pages one after another, without page breaks.
  EXPECT_EQ(r.out.find("Valid options are:\n-h, -?, -*     Display this message"), 0u) << r.out;
  size_t page2 = r.out.find("\nThe command file can contain arguments");
  size_t page3 = r.out.find("SKIMMO is free software");
  ASSERT_NE(page2, std::string::npos);
  ASSERT_NE(page3, std::string::npos);
  EXPECT_LT(page2, page3);
  EXPECT_TRUE(contains(r.out, "following line:\n\nSKIMMO -pd:\\graphics -r\n"));
  EXPECT_TRUE(contains(r.out, "a default of 7 seconds is used.\n"));
  EXPECT_FALSE(contains(r.out, "Press any key"));
  for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  EXPECT_EQ(r.out.back(), '\n');
  // Nothing started: no screen dumps, no side file.
  EXPECT_FALSE(tmp.exists("dumps"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.file("home")));
}

TEST(CommandLinePlainE2E, VersionWritesTheVersionAndTheLicence) {
  TempDir tmp;
  tmp.mkdir("home");
  PlainRun r = run_closed("--version", tmp);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string first, second, more;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, "SKIMMO 7.00");
  EXPECT_TRUE(contains(second, "MIT licence")) << second;
  EXPECT_FALSE(std::getline(lines, more)) << "two lines only";
  EXPECT_FALSE(tmp.exists("dumps"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.file("home")));
}

TEST(CommandLinePlainE2E, HelpThatCannotBeWrittenFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  pid_t pid = fork();
  if (pid == 0) {
    int full = open("/dev/full", O_WRONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(full, 1);
    dup2(null, 2);
    execl(SKIMMO_BINARY, SKIMMO_BINARY, "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CommandLinePlainE2E, AfterDoubleDashHelpIsAName) {
  TempDir tmp;
  RunOptions o;
  o.args = {"--", "--help"};
  o.input = "Esc";
  o.cwd = tmp.path();
  tmp.write("a.gif", "x");
  RunResult r = skimmo_test::run_skimmo(o);
  EXPECT_EQ(r.status, 66);
  EXPECT_EQ(r.err, "skimmo: --help: No such file or directory\n");
  EXPECT_FALSE(contains(r.out, "Valid options are:"));
}

}  // namespace
