// The places of the side files: SKIMMO_HOME, beside a writable executable,
// the user's XDG places for an installed copy with its shared default, and
// the directories made on the first write.
#include "platform/side_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using platform::SideFile;
using platform::SideFileEnvironment;
using platform::SideFilePlaces;
using skimmo_test::TempDir;

// A tree with a build directory (a bare executable) and an installed copy
// (bin/ beside share/skimmo/SKIMMO.CFG).
class SideFilePlacesTest : public ::testing::Test {
 protected:
  // Both program directories are writable here, so what sets the installed copy apart is the
  // SKIMMO.CFG under share/skimmo beside its bin directory.
  void SetUp() override {
    tmp.write("build/skimmo", "");
    tmp.write("usr/bin/skimmo", "");
    tmp.write("usr/share/skimmo/SKIMMO.CFG", "# defaults\n");
    tmp.mkdir("home");
  }
  // Leaves SKIMMO_HOME and the XDG variables unset; a test adds those it is about. The tree's root
  // serves as working directory, which a relative SKIMMO_HOME is resolved against.
  SideFileEnvironment environment(const std::string& executable) const {
    SideFileEnvironment e;
    e.executable = tmp.file(executable);
    e.home = tmp.file("home");
    e.working_directory = tmp.path();
    return e;
  }
  TempDir tmp;
};

TEST_F(SideFilePlacesTest, PlacesByTheRules) {
  struct Case {
    const char* what;
    const char* executable;
    // nullopt stands for a variable that is not set at all.
    std::optional<std::string> skimmo_home;
    std::string xdg_config, xdg_state;
    // A leading "@" marks a path below the temporary tree, whose name is known only at run time.
    std::string config, state, shared;  // below the temp tree; shared "" for none
    bool create;
  } cases[] = {
      {"SKIMMO_HOME wins", "usr/bin/skimmo", "/opt/side", "", "", "/opt/side", "/opt/side", "",
       false},
      {"a relative SKIMMO_HOME is the working directory's", "build/skimmo", "rel", "", "", "@rel",
       "@rel", "", false},
      {"a build tree keeps them beside the program", "build/skimmo", std::nullopt, "", "", "@build",
       "@build", "", false},
      {"an installed copy uses the home's XDG places", "usr/bin/skimmo", std::nullopt, "", "",
       "@home/.config/skimmo", "@home/.local/state/skimmo", "@usr/share/skimmo/SKIMMO.CFG", true},
      {"the XDG variables move them", "usr/bin/skimmo", std::nullopt, "/x/conf", "/x/state",
       "/x/conf/skimmo", "/x/state/skimmo", "@usr/share/skimmo/SKIMMO.CFG", true},
      {"relative XDG variables are ignored", "usr/bin/skimmo", std::nullopt, "conf", "state",
       "@home/.config/skimmo", "@home/.local/state/skimmo", "@usr/share/skimmo/SKIMMO.CFG", true},
      {"a directory that is not there cannot be written", "gone/bin/skimmo", std::nullopt, "", "",
       "@home/.config/skimmo", "@home/.local/state/skimmo", "", true},
  };
  // "@build" becomes the tree's build directory, while "/x/conf/skimmo" and the empty text pass
  // unchanged.
  auto place = [&](const std::string& text) {
    return !text.empty() && text[0] == '@' ? tmp.file(text.substr(1)) : text;
  };
  for (const Case& c : cases) {
    SideFileEnvironment e = environment(c.executable);
    e.skimmo_home = c.skimmo_home;
    e.xdg_config_home = c.xdg_config;
    e.xdg_state_home = c.xdg_state;
    SideFilePlaces p = platform::find_side_file_places(e);
    EXPECT_EQ(p.config_dir, place(c.config)) << c.what;
    EXPECT_EQ(p.state_dir, place(c.state)) << c.what;
    EXPECT_EQ(p.default_config, place(c.shared)) << c.what;
    // Directories may be created only in the user's own XDG places, not in SKIMMO_HOME or beside
    // the program.
    EXPECT_EQ(p.create_dirs, c.create) << c.what;
  }
}

TEST_F(SideFilePlacesTest, WithoutAHomeTheProgramDirectoryIsRead) {
  SideFileEnvironment e = environment("usr/bin/skimmo");
  // With neither a home nor XDG variables, even an installed copy falls back to the directory of
  // its executable.
  e.home = "";
  SideFilePlaces p = platform::find_side_file_places(e);
  EXPECT_EQ(p.config_dir, tmp.file("usr/bin"));
  EXPECT_EQ(p.state_dir, tmp.file("usr/bin"));
  // An XDG variable alone still gives its place.
  e.xdg_state_home = "/x/state";
  EXPECT_EQ(platform::find_side_file_places(e).state_dir, "/x/state/skimmo");
}

TEST_F(SideFilePlacesTest, ADirectoryTheUserMayNotWriteIsNoPlaceForThem) {
  // A portable copy in a read-only directory: the user's places, no default.
  tmp.write("ro/skimmo", "");
  // The file has to be written first, since 0555 takes away the right to create anything in the
  // directory.
  chmod(tmp.file("ro").c_str(), 0555);
  // Kept as a callable so that the same expectations can run directly or under another user.
  auto check = [this] {
    SideFilePlaces p = platform::find_side_file_places(environment("ro/skimmo"));
    EXPECT_EQ(p.config_dir, tmp.file("home/.config/skimmo"));
    EXPECT_EQ(p.state_dir, tmp.file("home/.local/state/skimmo"));
    EXPECT_EQ(p.default_config, "");
  };
  // Root is not bound by the permission bits and would find the directory writable, so the check
  // then has to run as an ordinary user.
  if (skimmo_test::running_as_root())
    skimmo_test::run_as_unprivileged_user(tmp.path(), check);
  else
    check();
}

TEST_F(SideFilePlacesTest, EnvironmentComesFromTheProcess) {
  const char* old_home = std::getenv("HOME");
  // Copied now because the pointer from getenv may not survive a change to the environment; later
  // old_home only tells whether HOME was set.
  const std::string saved_home = old_home ? old_home : "";
  setenv("SKIMMO_HOME", "", 1);
  setenv("XDG_STATE_HOME", "/somewhere", 1);
  SideFileEnvironment e = platform::side_file_environment("/usr/bin/skimmo");
  EXPECT_FALSE(e.skimmo_home) << "an empty SKIMMO_HOME counts as unset";
  EXPECT_EQ(e.xdg_state_home, "/somewhere");
  setenv("SKIMMO_HOME", "/side", 1);
  unsetenv("HOME");
  e = platform::side_file_environment("/usr/bin/skimmo");
  EXPECT_EQ(e.skimmo_home, "/side");
  EXPECT_FALSE(e.home.empty()) << "the password entry's home stands in";
  // The environment belongs to the whole process, so these variables must not remain for later
  // tests.
  unsetenv("SKIMMO_HOME");
  unsetenv("XDG_STATE_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

// Adds the process-wide state to the tree: the DOS file layer, started with the tree as its
// working directory, and the places set by each test. Both are reset afterwards, or the next test
// would inherit paths into a deleted tree.
class SideFilePaths : public SideFilePlacesTest {
 protected:
  void SetUp() override {
    SideFilePlacesTest::SetUp();
    platform::dos_init("", tmp.path());
  }
  void TearDown() override {
    platform::side_files_reset();
    platform::dos_reset();
  }
};

TEST_F(SideFilePaths, EachFileInItsPlace) {
  // The configuration and the driver file share config_dir; only the statistics go to state_dir.
  platform::set_side_file_places({.config_dir = tmp.file("conf"), .state_dir = tmp.file("state")});
  EXPECT_EQ(platform::side_file_host_path(SideFile::configuration), tmp.file("conf/SKIMMO.CFG"));
  EXPECT_EQ(platform::side_file_host_path(SideFile::driver), tmp.file("conf/SKIMMO.DRV"));
  EXPECT_EQ(platform::side_file_host_path(SideFile::statistics), tmp.file("state/SKIMMO.STC"));
  EXPECT_EQ(platform::side_file_dos_directory(SideFile::statistics),
            platform::host_to_dos(tmp.file("state")));
  // The root as a directory ends without its "\", as the program's own is held.
  platform::set_side_file_places({.config_dir = "/", .state_dir = "/"});
  EXPECT_EQ(platform::side_file_dos_directory(SideFile::configuration), "C:");
  // Joining the root and the name must give one slash, not two.
  EXPECT_EQ(platform::side_file_host_path(SideFile::configuration), "/SKIMMO.CFG");
  // None set: the working directory at start.
  platform::side_files_reset();
  EXPECT_EQ(platform::side_file_directory(SideFile::statistics), tmp.path());
}

TEST_F(SideFilePaths, TheFirstWriteMakesTheDirectoriesPrivately) {
  platform::set_side_file_places({.config_dir = tmp.file("home/.config/skimmo"),
                                  .state_dir = tmp.file("home/.local/state/skimmo"),
                                  .create_dirs = true});
  // Setting the places creates nothing; that waits for prepare_side_file_directory.
  EXPECT_FALSE(tmp.exists("home/.local"));
  EXPECT_TRUE(platform::prepare_side_file_directory(SideFile::statistics));
  struct stat info {};
  // Every missing level has to be made with 0700, not just the last one. home itself existed
  // before and is not checked.
  for (const char* made : {"home/.local", "home/.local/state", "home/.local/state/skimmo"}) {
    ASSERT_EQ(stat(tmp.file(made).c_str(), &info), 0) << made;
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  EXPECT_FALSE(tmp.exists("home/.config")) << "only the place being written";
  EXPECT_TRUE(platform::prepare_side_file_directory(SideFile::statistics)) << "made already";
}

TEST_F(SideFilePaths, PlacesThatAreNotMadeStayAsTheyAre) {
  // Beside the executable or in SKIMMO_HOME nothing is made.
  platform::set_side_file_places({.config_dir = tmp.file("none"), .state_dir = tmp.file("none")});
  // create_dirs keeps its default of false, so a missing directory is reported as a failure and
  // not made.
  EXPECT_FALSE(platform::prepare_side_file_directory(SideFile::statistics));
  EXPECT_FALSE(tmp.exists("none"));
  // A place below a file cannot be made.
  platform::set_side_file_places({.config_dir = tmp.file("build/skimmo/x"),
                                  .state_dir = tmp.file("build/skimmo/x"),
                                  .create_dirs = true});
  // build/skimmo is a regular file, so creating a directory below it fails even with create_dirs
  // on, and the caller has to be told.
  EXPECT_FALSE(platform::prepare_side_file_directory(SideFile::statistics));
}

}  // namespace
