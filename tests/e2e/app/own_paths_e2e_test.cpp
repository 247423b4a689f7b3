// The program's own files on the real program, in hostile folders: files
// planted in the start directory under the names of its own paths are
// never read, written or loaded, and code is loaded only from places that
// nobody else can write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mkdrv/drv_writer.h"
#include "support/gif_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A host path as the program names it on drive C:, which is "/".
std::string dos_form(std::string host) {
  for (char& c : host)
    if (c == '/') c = '\\';
  return "C:" + host;
}

// A DRV file whose shared object is the marking driver (tests/drivers/mark.c).
std::string mark_driver_file(const std::string& object = "mark.so") {
  drvfile::DriverLayout layout;
  layout.name = "Mark driver";
  layout.versionMajor = 1;
  layout.sharedObject = object;
  layout.entries = {{1, "mark_set_mode"}};
  for (int i = 0; i < 6; ++i)
    layout.rows[static_cast<size_t>(i)] = {1, 640, 480, "mark row " + std::to_string(i)};
  std::vector<uint8_t> bytes = drvfile::encode_driver_file(layout);
  return {bytes.begin(), bytes.end()};
}

std::string mark_object() {
  return read_file(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/mark.so");
}

// A 38-byte statistics record with `sessions` sessions.
std::string record_with_sessions(uint8_t sessions) {
  std::string r(38, '\0');
  r[0] = static_cast<char>(sessions);
  return r;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_in(const std::string& cwd, const std::string& home, const std::string& mark,
                 const std::string& input, std::vector<std::string> args = {}) {
  RunOptions o;
  o.cwd = cwd;
  o.home = home;
  o.input = input;
  o.args = std::move(args);
  o.env["SKIMMO_TEST_MARK"] = mark;
  return skimmo_test::run_skimmo(o);
}

TEST(OwnPathsE2E, TheMarkingDriverLeavesItsMarkWhereItBelongs) {
  // The check of the tests below: from the side-file directory, the
  // driver is loaded, and its mark shows it.
  TempDir home, cwd, marks;
  home.write("SKIMMO.DRV", mark_driver_file());
  home.write("mark.so", mark_object());
  RunResult r = run_in(cwd.path(), home.path(), marks.file("loaded"), "Esc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Loading SKMPX_DRV..."), std::string::npos) << r.out;
  EXPECT_TRUE(marks.exists("loaded")) << r.out << r.err;
}

TEST(OwnPathsE2E, FilesNamedLikeTheSideFilesInTheStartDirectoryAreNeverTouched) {
  TempDir home, cwd, marks;
  const std::string own = dos_form(home.path()) + "\\";
  // The start directory holds a driver, its object, colours and statistics
  // under the very names of the program's own paths, and a directory named
  // like the side-file directory (listed by the menu).
  const std::vector<std::pair<std::string, std::string>> planted = {
      {own + "SKIMMO.DRV", mark_driver_file()},
      {"mark.so", mark_object()},
      {own + "mark.so", mark_object()},
      {own + "SKIMMO.CFG", "MAIN_TEXT (char) 0x4E\n"},
      {own + "SKIMMO.STC", record_with_sessions(41)},
  };
  for (const auto& [name, bytes] : planted) cwd.write(name, bytes);
  ASSERT_EQ(mkdir(cwd.file(dos_form(home.path())).c_str(), 0755), 0);
  const std::vector<std::string> before = names_in(cwd.path());

  RunResult r = run_in(cwd.path(), home.path(), marks.file("loaded"), "Esc");
  EXPECT_EQ(r.status, 0) << r.err;
  // No code ran, no driver was read, the colours are the defaults.
  EXPECT_FALSE(marks.exists("loaded"));
  EXPECT_EQ(r.out.find("SKMPX_DRV"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Un-recognized"), std::string::npos) << r.out;
  EXPECT_NE((r.out + r.err).find("Using default colors."), std::string::npos) << r.out;
  // The statistics are the user's own: none yet, so this is session 1, and
  // they are saved in the side-file directory.
  EXPECT_NE((r.out + r.err).find("Error opening statistics file."), std::string::npos);
  ASSERT_TRUE(home.exists("SKIMMO.STC"));
  EXPECT_EQ(read_file(home.file("SKIMMO.STC"))[0], 1);
  // The planted files are as they were, and nothing was added beside them.
  for (const auto& [name, bytes] : planted) EXPECT_EQ(cwd.read(name), bytes) << name;
  EXPECT_EQ(names_in(cwd.path()), before);
  EXPECT_TRUE(names_in(cwd.file(dos_form(home.path()))).empty());
}

TEST(OwnPathsE2E, ACommandFilesDirectoryLineIsAPathNotANameOfTheStartDirectory) {
  TempDir tree, home, marks;
  tree.write("pics/a.gif", testsupport::solid_gif_text(8, 8, 1, testsupport::grey_palette(4)));
  tree.mkdir("start");
  // In the start directory, a directory named like the path of "pics".
  const std::string pics = dos_form(tree.file("pics"));
  tree.write("start/" + pics + "/b.gif",
             testsupport::solid_gif_text(8, 8, 2, testsupport::grey_palette(4)));
  tree.write("start/show.txt", "-P" + pics + "\na.gif          1\n");
  // No keys: a key waiting would end the show before its image line.
  RunResult r = run_in(tree.file("start"), home.path(), marks.file("loaded"), "", {"-Cshow.txt"});
  EXPECT_EQ(r.err.find("Error changing to directory"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error accessing file"), std::string::npos) << r.err;
  // a.gif of the real directory was shown: the saved statistics count it.
  ASSERT_TRUE(home.exists("SKIMMO.STC"));
  EXPECT_EQ(read_file(home.file("SKIMMO.STC"))[12], 1) << r.out << r.err;
}

// How a side-file directory and its files are spoiled for one case.
struct Spoil {
  const char* what;
  bool needs_root;  // gives files to another user
  void (*apply)(const TempDir& home, const TempDir& elsewhere);
};

const Spoil kSpoils[] = {
    {"directory writable by everyone (1777)", true,
     [](const TempDir& home, const TempDir&) {
       ASSERT_EQ(chmod(home.path().c_str(), 01777), 0);
       ASSERT_EQ(lchown(home.file("SKIMMO.DRV").c_str(), kNobody, kNogroup), 0);
       ASSERT_EQ(lchown(home.file("mark.so").c_str(), kNobody, kNogroup), 0);
     }},
    {"directory writable by its group", false,
     [](const TempDir& home, const TempDir&) { ASSERT_EQ(chmod(home.path().c_str(), 0775), 0); }},
    {"driver file of another user", true,
     [](const TempDir& home, const TempDir&) {
       ASSERT_EQ(lchown(home.file("SKIMMO.DRV").c_str(), kNobody, kNogroup), 0);
     }},
    {"driver file writable by others", false,
     [](const TempDir& home, const TempDir&) {
       ASSERT_EQ(chmod(home.file("SKIMMO.DRV").c_str(), 0666), 0);
     }},
    {"object of another user", true,
     [](const TempDir& home, const TempDir&) {
       ASSERT_EQ(lchown(home.file("mark.so").c_str(), kNobody, kNogroup), 0);
     }},
    {"object writable by its group", false,
     [](const TempDir& home, const TempDir&) {
       ASSERT_EQ(chmod(home.file("mark.so").c_str(), 0664), 0);
     }},
    {"object a link into a directory everyone can write", false,
     [](const TempDir& home, const TempDir& elsewhere) {
       elsewhere.write("mark.so", mark_object());
       ASSERT_EQ(chmod(elsewhere.path().c_str(), 01777), 0);
       ASSERT_EQ(unlink(home.file("mark.so").c_str()), 0);
       ASSERT_EQ(symlink(elsewhere.file("mark.so").c_str(), home.file("mark.so").c_str()), 0);
     }},
};

TEST(OwnPathsE2E, CodeFromAPlaceOthersCanWriteIsRefusedAsAnUnusableDriver) {
  for (const Spoil& spoil : kSpoils) {
    if (spoil.needs_root && !skimmo_test::running_as_root()) continue;
    TempDir home, cwd, marks, elsewhere;
    home.write("SKIMMO.DRV", mark_driver_file());
    home.write("mark.so", mark_object());
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    spoil.apply(home, elsewhere);
    RunResult r = run_in(cwd.path(), home.path(), marks.file("loaded"), "Esc");
    chmod(home.path().c_str(), 0755);
    chmod(elsewhere.path().c_str(), 0755);
    EXPECT_EQ(r.status, 0) << spoil.what << ": " << r.err;
    EXPECT_FALSE(marks.exists("loaded")) << spoil.what;
    EXPECT_NE(r.err.find("Un-recognized driver type.\n"), std::string::npos)
        << spoil.what << ": " << r.err;
    // The built-in display is in charge: the menu shows as ever.
    ASSERT_FALSE(r.dumps.empty()) << spoil.what;
    EXPECT_NE(r.last().text.find("Statistics:"), std::string::npos) << spoil.what;
  }
}

TEST(OwnPathsE2E, AWindowModuleOthersCanWriteIsNotLoaded) {
  // A copy of the program with its window modules beside it, the modules
  // writable by the group.
  TempDir copy, home, cwd;
  copy.write("skimmo", read_file(SKIMMO_BINARY));
  ASSERT_EQ(chmod(copy.file("skimmo").c_str(), 0755), 0);
  for (const char* module : {"skimmo-sdl.so", "skimmo-x11.so"}) {
    copy.write(module, read_file(std::string(SKIMMO_BUILD_DIR) + "/" + module));
    ASSERT_EQ(chmod(copy.file(module).c_str(), 0664), 0);
  }
  RunOptions o;
  o.binary = copy.file("skimmo");
  o.cwd = cwd.path();
  o.home = home.path();
  o.input = "Esc";
  // Asked for by name, the window cannot be had.
  o.env["SKIMMO_HOST"] = "sdl";
  RunResult named = skimmo_test::run_skimmo(o);
  EXPECT_EQ(named.status, 2);
  EXPECT_NE(named.err.find("skimmo: " + copy.file("skimmo-sdl.so") + " not loaded: "),
            std::string::npos)
      << named.err;
  // Chosen because a display is named, the next host serves instead.
  o.env.erase("SKIMMO_HOST");
  o.unset = {"SKIMMO_HOST"};
  o.env["DISPLAY"] = ":99";
  RunResult chosen = skimmo_test::run_skimmo(o);
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  for (const char* module : {"skimmo-sdl.so", "skimmo-x11.so"})
    EXPECT_NE(chosen.err.find("skimmo: " + copy.file(module) +
                              " not loaded: the file is writable by others\n"),
              std::string::npos)
        << chosen.err;
  ASSERT_FALSE(chosen.dumps.empty());
  EXPECT_NE(chosen.last().text.find("Statistics:"), std::string::npos);
}

}  // namespace
