// The exit routine and the handlers that lead into it.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "app/app.h"
#include "app/app_internal.h"
#include "decode/decode.h"
#include "display/display.h"
#include "menu/menu.h"
#include "support/program_test.h"
#include "textui/textui.h"

namespace {

using app::ExitStep;
using skimmo_test::ProgramTest;

// Drives the exit routine, directly through fatal_exit and by way of breaks, signals, faults and
// device errors, and checks the status, the order of steps, the screen and what is released. The
// fixture installs record() as the exit trace, so the steps taken gather in this list, while
// fake_shutdown() takes the place of a display driver's shutdown and counts its calls. Both
// records are global and outlive a test, so SetUp empties them. run() lets a test go on after the
// program's end and gives it the status.
std::vector<ExitStep> steps;
void record(ExitStep s) {
  steps.push_back(s);
}

int16_t driver_shutdowns = 0;
int16_t fake_shutdown() {
  ++driver_shutdowns;
  return 0;
}

class ExitTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    steps.clear();
    driver_shutdowns = 0;
    app::appState.exit_trace = record;
    // The exit routine goes back to this directory, so it has to name a real one before any test
    // ends a run.
    settings::settings.startDirectory = platform::dos_current_directory();
  }
};

// No driver is loaded here, so the list starts with the video mode and has no driver_shutdown
// step.
TEST_F(ExitTest, StepsRunInTheirOrder) {
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::insufficient_memory); }), 4);
  std::vector<ExitStep> expected = {
      ExitStep::video_mode,   ExitStep::banner,     ExitStep::start_directory, ExitStep::report,
      ExitStep::count_error,  ExitStep::free_image, ExitStep::statistics,      ExitStep::cursor,
      ExitStep::close_stream, ExitStep::end};
  EXPECT_EQ(steps, expected);
}

TEST_F(ExitTest, NormalEndShutsTheDriverDownFirstAndABreakDoesNot) {
  display::displayState.driverLoaded = true;
  display::displayOps.shutdown = fake_shutdown;
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::ok); }), 0);
  EXPECT_EQ(driver_shutdowns, 1);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), ExitStep::driver_shutdown);
  steps.clear();
  // Set again so that the second run certainly starts with a loaded driver; otherwise an unchanged
  // count could merely mean that there was nothing to shut down.
  display::displayState.driverLoaded = true;
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::control_break); }), 3);
  EXPECT_EQ(driver_shutdowns, 1);
  EXPECT_EQ(steps.front(), ExitStep::video_mode);
}

// Starts in another text mode to show that the exit routine restores the 25-row one before it
// draws the banner and the message.
TEST_F(ExitTest, BannerAndMessageAfterStartUp) {
  platform::bios_set_video_mode(64);
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::insufficient_memory); }), 4);
  EXPECT_EQ(platform::console_rows(), 25) << "the start-up mode is back";
  // The banner's band uses the attribute one below HIGH_TEXT.
  uint8_t band = static_cast<uint8_t>(textui::color(textui::HIGH_TEXT) - 1);
  for (int row = 0; row <= 3; ++row)
    for (int col : {0, 18}) EXPECT_EQ(attr_at(col, row), band) << col << "," << row;
  // Row 2 is left out on this side because the band does not fill it: column 19 of that row has
  // the plain HIGH_TEXT colour.
  for (int row : {0, 1, 3})
    for (int col : {29, 79}) EXPECT_EQ(attr_at(col, row), band);
  EXPECT_EQ(row_text(1).substr(30, 19), "SKIMMO Version 7.00");
  EXPECT_EQ(attr_at(30, 1), band);
  EXPECT_EQ(attr_at(19, 2), textui::color(textui::HIGH_TEXT));
  EXPECT_EQ(row_text(6).substr(0, 20), "Insufficient memory.");
  // The message goes to standard error as well as to the screen.
  EXPECT_EQ(err_text(), "Insufficient memory.");
  EXPECT_EQ(textui::statistics.errors, 1);
  EXPECT_EQ(textui::statistics.fatal_errors, 1);
  // Two lines further down than after a normal end, which leaves the cursor at 7.
  EXPECT_EQ(platform::console_where_y(), 9);
  EXPECT_EQ(platform::console_cursor(), platform::CursorShape::underline);
}

// The code itself becomes the status, even one without a text such as 8 or 99, which gets the
// general message with its number.
TEST_F(ExitTest, MessagesByCode) {
  struct Case {
    int code;
    const char* message;
  } cases[] = {{1, "Heap corrupted."},
               {2, "Processor fault.  Exiting..."},
               {3, "Control-Break pressed.  Exiting..."},
               {4, "Insufficient memory."},
               {8, "Undefined Error:  8"},
               {12, "Requires VGA card."},
               {13, "Error opening command file.\n"},
               {99, "Undefined Error:  99"}};
  for (const Case& c : cases) {
    machine({});
    EXPECT_EQ(run([&] { settings::fatal_exit(static_cast<settings::ExitCode>(c.code)); }), c.code);
    EXPECT_EQ(err_text(), c.message);
  }
}

TEST_F(ExitTest, NormalEndCountsNoError) {
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::ok); }), 0);
  EXPECT_EQ(err_text(), "");
  EXPECT_EQ(textui::statistics.errors, 0);
  EXPECT_EQ(platform::console_where_y(), 7);
}

// Asking for the usage pages is no error: the status is 0 and nothing is counted.
TEST_F(ExitTest, UsageLeftWithEscEndsNormallyWithTheBanner) {
  script("Esc");
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::usage); }), 0);
  EXPECT_EQ(row_text(1).substr(30, 19), "SKIMMO Version 7.00");
  EXPECT_EQ(textui::statistics.errors, 0);
  EXPECT_EQ(err_text(), "");
}

TEST_F(ExitTest, ReturnToTheStartDirectory) {
  skimmo_test::TempDir dir;
  std::string here = platform::dos_current_directory();
  settings::settings.startDirectory = here;
  ASSERT_EQ(platform::dos_change_directory(platform::host_to_dos(dir.path())),
            platform::DosError::none);
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::ok); }), 0);
  EXPECT_EQ(platform::dos_current_directory(), here);
}

// The buffer comes from the platform heap so that live_blocks can show it was really released and
// not just forgotten by clearing the pointer.
TEST_F(ExitTest, ImageBuffersAreFreed) {
  decode::decodeState.rowBuffer = static_cast<uint8_t*>(platform::heap_alloc(100));
  image::imageInfo.fileName = "A.GIF";
  image::imageInfo.hasFileName = true;
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::ok); }), 0);
  EXPECT_EQ(decode::decodeState.rowBuffer, nullptr);
  EXPECT_FALSE(image::imageInfo.hasFileName);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(ExitTest, CtrlBreakAtAKeyWaitEndsWithCode3) {
  app::install_handlers();
  script("break");
  EXPECT_EQ(run([] { input::wait_key(); }), 3);
  EXPECT_EQ(err_text(), "Control-Break pressed.  Exiting...");
}

// Here Ctrl-C arrives as an ordinary key in the queue, not as a break, and the key wait must end
// the run all the same.
TEST_F(ExitTest, CtrlCTypedAsAKeyEndsWithCode3) {
  script("Ctrl-C");
  EXPECT_EQ(run([] { input::wait_key(); }), 3);
  EXPECT_EQ(err_text(), "Control-Break pressed.  Exiting...");
}

TEST_F(ExitTest, TerminationSignalsAreTakenAsCtrlBreak) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    machine({});
    // Must come before the raise: the default action of these signals would end the test program
    // itself.
    platform::install_interrupt_signals();
    app::install_handlers();
    std::raise(sig);
    // The signal was raised outside run() and is only noted there; the next wait acts on it, so
    // even a delay of 1 ms ends the run.
    EXPECT_EQ(run([] { platform::delay_ms(1); }), 3) << sig;
  }
}

// The first delay runs with a break pending and no handler to take it, and must return. Once the
// handlers are in, the next delay ends the run.
TEST_F(ExitTest, BreakBeforeTheHandlersIsKeptUntilTheyAreInstalled) {
  platform::raise_break();
  platform::delay_ms(10);
  app::install_handlers();
  EXPECT_EQ(run([] { platform::delay_ms(10); }), 3);
}

TEST_F(ExitTest, ProcessorFaultsEndTheRunWithCode2) {
  for (int sig : {SIGFPE, SIGSEGV, SIGILL}) {
    SCOPED_TRACE(sig);
    // In a child process: the exit routine runs in the fault handler and ends
    // the process from there, with the run's standard error on the real one.
    EXPECT_EXIT(
        {
          app::install_handlers();
          platform::process_state.exit_hook = [this](int status) {
            // The run's error text is captured in memory, while EXPECT_EXIT matches the child's
            // real standard error, so it is copied there.
            std::fputs(err_text().c_str(), stderr);
            std::fflush(stderr);
            // Ends the child at once, without exit handlers or static destructors, which should
            // not run inside a signal handler. It need not flush streams either, hence the flush
            // before it.
            std::_Exit(status);
          };
          std::raise(sig);
        },
        ::testing::ExitedWithCode(2), "Processor fault\\.  Exiting\\.\\.\\.");
  }
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::processor_fault); }), 2);
  EXPECT_EQ(err_text(), "Processor fault.  Exiting...");
}

TEST_F(ExitTest, DeviceErrorPromptTakesOnlyARI) {
  struct Case {
    const char* keys;
    int answer;
  } cases[] = {{"'x' Enter 'r'", 1}, {"'A'", 2}, {"'q' 'i'", 0}, {"'R'", 1}, {"Esc 'a'", 2}};
  for (const Case& c : cases) {
    machine({});
    script(c.keys);
    EXPECT_EQ(app::device_error_prompt("Device error"), c.answer) << c.keys;
    EXPECT_EQ(err_text(), "Device error") << "nothing echoed";
  }
}

// Drives count from 0, so 1 is drive B, and error 2 is "drive not ready". The 'z' is ignored and
// 'r' returns 1, retry.
TEST_F(ExitTest, DiskErrorPromptNamesTheErrorAndTheDrive) {
  app::install_handlers();
  script("'z' 'r'");
  EXPECT_EQ(platform::raise_device_error(2, 1, true), 1);
  EXPECT_EQ(err_text(), "Error: drive not ready on drive B  A)bort, R)etry, I)gnore: ");
}

// The last argument tells a disk from a character device. For the latter the prompt is shorter,
// and an 'r' that would give 1 for a disk gives 0.
TEST_F(ExitTest, CharacterDeviceErrorFailsTheOperationAfterAnyAnswer) {
  app::install_handlers();
  script("'r'");
  EXPECT_EQ(platform::raise_device_error(12, 2, false), 0);
  EXPECT_EQ(err_text(), "Device error");
}

// Abort does not return to the caller but goes through the exit routine, so the call needs run()
// around it.
TEST_F(ExitTest, AbortEndsTheRunAsCtrlBreakDoes) {
  app::install_handlers();
  script("'a'");
  EXPECT_EQ(run([] { platform::raise_device_error(0, 0, true); }), 3);
}

}  // namespace
