// Every decode can be stopped: a signal, a Ctrl-C typed at the terminal or
// the terminal going away, during the longest decodes there are (a
// progressive JPEG of 32767 x 32767 that its library works on for half a
// minute, and a grey one of that size, lighter on the disk, for the other
// ways), ends the run through the exit routine: code 3, the terminal given
// back, the statistics saved.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/hostile_files.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::PtyRun;

class InterruptE2E : public ::testing::Test {
 protected:
  void SetUp() override { home_.write("SKIMMO.STC", kOldRecord); }
  // The picture that the runs decode.
  void use(const testsupport::HostileFile& file) {
    file_ = file;
    ASSERT_TRUE(testsupport::write_hostile_file(file_, dir_.path()));
  }
  std::map<std::string, std::string> env() const {
    return {{"SKIMMO_HOST", "tty"}, {"SKIMMO_HOME", home_.path()}, {"TEMP", temp_.path()}};
  }
  // Starts the program on the picture and, once it has opened the file
  // (start-up done, the decode begun), lets it decode for `ms` (reading
  // the terminal meanwhile), then does `stop`; the exit status.
  int run_and_stop(int ms, const std::function<void(PtyRun&)>& stop, bool* restored = nullptr) {
    PtyRun run({dir_.file(file_.name)}, env(), dir_.path());
    const std::string fds = "/proc/" + std::to_string(run.pid()) + "/fd";
    for (int waited = 0; waited < 30000 && !holds_open(fds, dir_.file(file_.name)); waited += 20)
      run.wait_for("text the program never writes", 20);
    run.wait_for("text the program never writes", ms);
    stop(run);
    const int status = run.wait_exit(60000);
    if (restored) *restored = run.echo_on() && run.canonical_on();
    return status;
  }
  static bool holds_open(const std::string& fds, const std::string& path) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error))
      if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    return false;
  }
  // The statistics were saved: a whole new record replaced the old one.
  bool statistics_saved() const {
    const std::string now = home_.read("SKIMMO.STC");
    return now.size() == kOldRecord.size() && now != kOldRecord;
  }
  const std::string kOldRecord = std::string(38, '\0');
  testsupport::HostileFile file_ = testsupport::hostile_grey_jpeg();
  skimmo_test::TempDir dir_, home_, temp_;
};

TEST_F(InterruptE2E, TerminationThreeSecondsIntoTheDecodeEndsTheRun) {
  use(testsupport::hostile_progressive_jpeg());
  bool restored = false;
  EXPECT_EQ(run_and_stop(
                3000, [](PtyRun& r) { r.signal(SIGTERM); }, &restored),
            3);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(statistics_saved());
}

TEST_F(InterruptE2E, InterruptAndHangUpSignalsEndTheRunLikeCtrlBreak) {
  use(testsupport::hostile_grey_jpeg());
  for (int sig : {SIGINT, SIGHUP}) {
    home_.write("SKIMMO.STC", kOldRecord);
    bool restored = false;
    EXPECT_EQ(run_and_stop(
                  1000, [sig](PtyRun& r) { r.signal(sig); }, &restored),
              3)
        << sig;
    EXPECT_TRUE(restored) << sig;
    EXPECT_TRUE(statistics_saved()) << sig;
  }
}

TEST_F(InterruptE2E, ACtrlCTypedDuringTheDecodeEndsTheRun) {
  use(testsupport::hostile_grey_jpeg());
  bool restored = false;
  EXPECT_EQ(run_and_stop(
                1500, [](PtyRun& r) { r.type("\x03"); }, &restored),
            3);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(statistics_saved());
}

TEST_F(InterruptE2E, ATerminalThatGoesAwayStillSavesTheStatistics) {
  use(testsupport::hostile_grey_jpeg());
  EXPECT_EQ(run_and_stop(2500, [](PtyRun& r) { r.hang_up(); }), 3);
  EXPECT_TRUE(statistics_saved());
}

}  // namespace
