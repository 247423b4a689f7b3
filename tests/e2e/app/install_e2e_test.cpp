// make install into a DESTDIR, and the installed copy run as an ordinary
// user with a home of its own: the side files in the user's XDG places,
// the shared default colours, the manual page, the desktop entry and its icon.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/gif_writer.h"
#include "support/png_read.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;
namespace fs = std::filesystem;

constexpr const char* kPrefix = "/usr/local";

// Runs a shell command; its status, with its output in `output`.
int shell(const std::string& command, std::string* output = nullptr) {
  std::string text;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// make in the source tree for this build directory, with no job server of
// a make that runs the tests.
int make(const std::string& target, const std::string& destdir, std::string* output) {
  return shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C " + quoted(SKIMMO_SOURCE_DIR) +
                   " " + target + " BUILD=" + quoted(SKIMMO_BUILD_DIR) +
                   " JOBS=2 PREFIX=" + kPrefix + " DESTDIR=" + quoted(destdir),
               output);
}

bool tool_exists(const std::string& name) {
  return shell("command -v " + name + " >/dev/null") == 0;
}

int32_t sessions_of(const std::string& statistics_file) {
  FILE* f = std::fopen(statistics_file.c_str(), "rb");
  if (!f) return -1;
  uint8_t bytes[4] = {};
  size_t n = std::fread(bytes, 1, 4, f);
  std::fclose(f);
  if (n != 4) return -1;
  return int32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
}

std::string a_gif() {
  return testsupport::solid_gif_text(16, 16, 9, testsupport::grey_palette(16));
}

// The installed copy on the headless host, as the user of `home` runs it.
RunResult run_installed(const std::string& stage, const std::string& home, const std::string& cwd,
                        const std::string& input) {
  RunOptions o;
  o.binary = stage + kPrefix + "/bin/skimmo";
  o.input = input;
  o.cwd = cwd;
  o.env = {{"HOME", home}};
  o.unset = {"SKIMMO_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};
  return skimmo_test::run_skimmo(o);
}

TEST(InstallE2E, InstalledIntoADestdirAndRunByAUser) {
  TempDir tree;
  const std::string stage = tree.file("stage");
  const std::string shared = stage + kPrefix + "/share";
  std::string log;
  ASSERT_EQ(make("install", stage, &log), 0) << log;

  // What was installed.
  for (const std::string& path :
       {stage + kPrefix + "/bin/skimmo", shared + "/man/man1/skimmo.1",
        shared + "/applications/skimmo.desktop", shared + "/skimmo/SKIMMO.CFG"})
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  struct stat info {};
  ASSERT_EQ(stat((stage + kPrefix + "/bin/skimmo").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0111u) << "the program is executable by everyone";
  // The shipped driver's files, as the build leaves them.
  ASSERT_TRUE(fs::is_directory(std::string(SKIMMO_BUILD_DIR) + "/drivers"));
  EXPECT_TRUE(fs::is_regular_file(shared + "/skimmo/drivers/SKIMMO.DRV"));
  for (const auto& entry : fs::directory_iterator(std::string(SKIMMO_BUILD_DIR) + "/drivers"))
    EXPECT_TRUE(fs::exists(shared + "/skimmo/drivers/" + entry.path().filename().string()))
        << entry.path();

  // The icon the desktop entry names, drawn and in the two bitmap sizes.
  std::string desktop_entry;
  ASSERT_EQ(shell("cat " + quoted(shared + "/applications/skimmo.desktop"), &desktop_entry), 0);
  EXPECT_NE(desktop_entry.find("\nIcon=skimmo\n"), std::string::npos) << desktop_entry;
  const std::string icons = shared + "/icons/hicolor";
  EXPECT_TRUE(fs::is_regular_file(icons + "/scalable/apps/skimmo.svg"));
  for (int size : {48, 256}) {
    const std::string png =
        icons + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/skimmo.png";
    skimmo_test::Png icon;
    ASSERT_TRUE(skimmo_test::read_png(png, &icon)) << png;
    EXPECT_EQ(icon.width, size) << png;
    EXPECT_EQ(icon.height, size) << png;
    // Drawn, not empty: the screen's blue is in its middle row.
    bool blue = false;
    for (int x = 0; x < size; ++x) {
      const size_t at = (size_t(size / 2) * size_t(size) + size_t(x)) * 3;
      blue = blue || (icon.rgb[at] == 0 && icon.rgb[at + 1] == 0 && icon.rgb[at + 2] == 0xAA);
    }
    EXPECT_TRUE(blue) << png;
  }

  // The manual page renders without a warning; the desktop entry is valid.
  if (tool_exists("man")) {
    std::string page;
    EXPECT_EQ(shell("MANWIDTH=80 man --warnings -l " + quoted(shared + "/man/man1/skimmo.1") +
                        " 2>&1 >/dev/null",
                    &page),
              0);
    EXPECT_EQ(page, "") << "warnings of the manual page";
    EXPECT_EQ(
        shell("MANWIDTH=80 man -l " + quoted(shared + "/man/man1/skimmo.1") + " | col -b", &page),
        0);
    for (const char* section :
         {"SYNOPSIS", "OPTIONS", "OPERANDS", "FILE MENU KEYS", "VIEWER KEYS", "COMMAND FILES",
          "CONFIGURATION", "ENVIRONMENT", "FILES", "EXIT STATUS"})
      EXPECT_NE(page.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  } else {
    ADD_FAILURE() << "man is missing (tools/install-deps.sh installs man-db)";
  }
  if (tool_exists("desktop-file-validate")) {
    std::string said;
    EXPECT_EQ(
        shell("desktop-file-validate " + quoted(shared + "/applications/skimmo.desktop"), &said), 0)
        << said;
    EXPECT_EQ(said, "");
  } else {
    ADD_FAILURE() << "desktop-file-validate is missing (tools/install-deps.sh installs it)";
  }

  // The installed copy, run by an ordinary user in a fresh home.
  tree.mkdir("home");
  tree.write("pics/one.gif", a_gif());
  tree.mkdir("pics/sub");
  auto as_user = [&] {
    const std::string home = tree.file("home");
    const std::string state = home + "/.local/state/skimmo";
    RunResult first = run_installed(stage, home, tree.file("pics"), "Down Enter Esc Esc");
    EXPECT_EQ(first.status, 0) << first.err;
    // The shared default colours are read: the only message is the
    // statistics', whose file does not exist yet.
    EXPECT_EQ(first.err, "Error opening statistics file.\n");
    EXPECT_EQ(sessions_of(state + "/SKIMMO.STC"), 1);
    struct stat made {};
    ASSERT_EQ(stat(state.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(home + "/.config")) << "nothing was written there";
    EXPECT_FALSE(fs::exists(stage + kPrefix + "/bin/SKIMMO.STC"));

    // The next run counts on from the saved statistics, without a message.
    RunResult second = run_installed(stage, home, tree.file("pics"), "Esc");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(sessions_of(state + "/SKIMMO.STC"), 2);

    // The user's own colours recolour the menu.
    fs::create_directories(home + "/.config/skimmo");
    FILE* cfg = std::fopen((home + "/.config/skimmo/SKIMMO.CFG").c_str(), "w");
    ASSERT_NE(cfg, nullptr);
    std::fputs("MAIN_TEXT (char) 0x1E\nDIR_TEXT (char) 0x0C\n", cfg);
    std::fclose(cfg);
    RunResult third = run_installed(stage, home, tree.file("pics"), "Esc");
    EXPECT_EQ(third.status, 0) << third.err;
    ASSERT_FALSE(third.dumps.empty());
    const skimmo_test::Dump& menu = third.dumps[0];
    EXPECT_EQ(menu.attr_at(4, 24), 0x1E) << "\"File Count\" in MAIN_TEXT";
    EXPECT_EQ(menu.attr_at(1, 3), 0x0C) << "the directory sub in DIR_TEXT";

    // The shipped driver, copied beside the user's colours, is loaded.
    for (const auto& entry : fs::directory_iterator(shared + "/skimmo/drivers"))
      fs::copy_file(entry.path(), home + "/.config/skimmo/" + entry.path().filename().string());
    RunResult fourth = run_installed(stage, home, tree.file("pics"), "Esc");
    EXPECT_EQ(fourth.status, 0) << fourth.err;
    EXPECT_NE(fourth.out.find("Loading SKMPX_DRV..."), std::string::npos) << fourth.out;
  };
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tree.path(), as_user);
  else
    as_user();

  // make uninstall takes away what make install put there.
  ASSERT_EQ(make("uninstall", stage, &log), 0) << log;
  for (const auto& entry : fs::recursive_directory_iterator(stage))
    EXPECT_TRUE(entry.is_directory()) << entry.path() << " is left";
  EXPECT_FALSE(fs::exists(shared + "/skimmo"));
}

}  // namespace
