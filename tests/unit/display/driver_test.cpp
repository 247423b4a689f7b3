// The display driver loader: the failure table with its messages, results
// and pauses, a loaded driver's entries and rows, and its end.
#include "display/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/app.h"
#include "app/app_internal.h"
#include "display/display.h"
#include "display/palette.h"
#include "driver_support.h"
#include "support/program_test.h"
#include "unit/display/display_support.h"

namespace {

using driver_test::as_text;
using driver_test::probe_layout;
using skimmo_test::ProgramTest;
using skimmo_test::TempDir;

// Runs the display driver loader against files in a temporary directory and checks its result
// code, console text, virtual pause and the state it leaves. A test puts the shared object and
// SKIMMO.DRV there, and pathBuffer names SKIMMO.CFG in the same place, from which the loader
// derives the driver's path. The drivers record calls in a trace file named by an environment
// variable, which shows what ran and in which order. Later tests use the installed driver through
// enter_graphics_mode, set_palette and fatal_exit.
class DriverTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    trace_path_ = home_.file("trace.txt");
    setenv("SKIMMO_DRIVER_TRACE", trace_path_.c_str(), 1);
    point_at_home();
  }
  void TearDown() override {
    // The variable belongs to the whole process, so it must not remain for tests that run after
    // this one.
    unsetenv("SKIMMO_DRIVER_TRACE");
    ProgramTest::TearDown();
  }
  // The configuration file's path, as start-up leaves it for the loader.
  void point_at_home() {
    // The loader replaces the last three characters with DRV, so the name needs a three-letter
    // extension.
    settings::pathBuffer = platform::host_to_dos(home_.path()) + "\\SKIMMO.CFG";
  }
  std::string drv_path() const { return platform::host_to_dos(home_.path()) + "\\SKIMMO.DRV"; }
  // Writes only the DRV file. A load that is to succeed also needs the shared object, from
  // copy_probe or copy_shipped.
  void write_drv(const drvfile::DriverLayout& layout) {
    home_.write("SKIMMO.DRV", as_text(drvfile::encode_driver_file(layout)));
  }
  // Loads, measuring the virtual time the loader took.
  int16_t load() {
    int64_t before = platform::clock_ms();
    int16_t result = display::load_display_driver();
    elapsed_ms_ = platform::clock_ms() - before;
    return result;
  }
  std::string trace() const {
    // A missing file reads as an empty trace, so a driver that was never called can be compared
    // like any other.
    return home_.exists("trace.txt") ? home_.read("trace.txt") : std::string();
  }

  TempDir home_;
  std::string trace_path_;
  int64_t elapsed_ms_ = 0;
};

// A pause of `ms` as the virtual clock sees it: the delay, and the few
// milliseconds the clock reads themselves add.
void expect_pause(int64_t elapsed, int64_t ms) {
  // With ms = 5000 this accepts 5000 to 5039, so both a missing and a repeated pause fail.
  EXPECT_GE(elapsed, ms);
  EXPECT_LT(elapsed, ms + 40);
}

TEST_F(DriverTest, NoDriverFileGivesOneWithNoMessageAndNoPause) {
  display_test::fill_mode_table();
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(out_text(), "");
  EXPECT_EQ(err_text(), "");
  EXPECT_LT(elapsed_ms_, 40);
  EXPECT_FALSE(display::displayState.driverLoaded);
  EXPECT_EQ(settings::pathBuffer, drv_path()) << "the last three characters became DRV";
  EXPECT_EQ(display::ModeTable[2].width, 640) << "the built-in rows stay";
}

// Rows of the failure table that end before the driver is started, each
// with its message, its result and the 5,000 ms pause.
struct RefusedCase {
  const char* what;
  // Gets a directory that already holds probe.so and must leave SKIMMO.DRV in it.
  void (*prepare)(const TempDir& home);
  // Empty for a refusal that comes before the loading line is printed, kLoading for a later one.
  std::string out;  // standard output
  std::string err;  // the error stream
  int16_t result;
};

// Changes a new copy of the probe layout on each call, so a case differs from a loadable file only
// in what its lambda touches.
drvfile::DriverLayout layout_with(void (*change)(drvfile::DriverLayout&)) {
  drvfile::DriverLayout layout = probe_layout();
  change(layout);
  return layout;
}
// Does the work of write_drv for the table's lambdas, which have a directory but no fixture.
void write_layout(const TempDir& home, const drvfile::DriverLayout& layout) {
  home.write("SKIMMO.DRV", as_text(drvfile::encode_driver_file(layout)));
}

// Both strings stand ahead of kRefused because that array copies them while it is initialized, and
// objects of one source file are initialized in the order they are defined.
const std::string kLoading = "Loading SKMPX_DRV...\n\n";
const std::string kNotADriver = "Un-recognized driver type.\n";

const RefusedCase kRefused[] = {
    {"too large",
     [](const TempDir& h) {
       drvfile::DriverLayout layout = probe_layout();
       // The first size that is refused; LimitsOfSizeAndSignature loads a file padded to 65534.
       layout.padTo = 65535;
       write_layout(h, layout);
     },
     "", "Driver size exceeds 64k.\n", 3},
    {"another signature",
     [](const TempDir& h) {
       // X replaces R in the eighth byte, the last one compared. A change in the ninth would pass.
       write_layout(h, layout_with([](drvfile::DriverLayout& s) { s.signature = "SKMPX_DXV"; }));
     },
     "", kNotADriver, 4},
    {"an empty file", [](const TempDir& h) { h.write("SKIMMO.DRV", ""); }, "", kNotADriver, 4},
    {"a file shorter than the tables",
     [](const TempDir& h) {
       // 262 bytes keep the signature whole, so the loading line is still printed, but they end
       // one byte before offset 263, where the shared object name starts.
       std::string bytes = as_text(drvfile::encode_driver_file(probe_layout()));
       h.write("SKIMMO.DRV", bytes.substr(0, 262));
     },
     kLoading, kNotADriver, 4},
    {"entry 1 zero",
     [](const TempDir& h) {
       write_layout(h, layout_with([](drvfile::DriverLayout& s) { s.entries.erase(1); }));
     },
     kLoading, kNotADriver, 4},
    {"a name of 32 characters",
     [](const TempDir& h) {
       write_layout(h,
                    layout_with([](drvfile::DriverLayout& s) { s.name = std::string(32, 'N'); }));
     },
     kLoading, kNotADriver, 4},
    {"no shared object of that name",
     [](const TempDir& h) {
       write_layout(h,
                    layout_with([](drvfile::DriverLayout& s) { s.sharedObject = "missing.so"; }));
     },
     kLoading, kNotADriver, 4},
    {"a shared object that is no shared object",
     [](const TempDir& h) {
       // The text opens with the driver signature, which counts for nothing here: the named file
       // has to be a real shared object.
       h.write("fake.so", "SKMPX_DRV but not ELF");
       write_layout(h, layout_with([](drvfile::DriverLayout& s) { s.sharedObject = "fake.so"; }));
     },
     kLoading, kNotADriver, 4},
    {"a shared object in another directory",
     [](const TempDir& h) {
       h.mkdir("sub");
       driver_test::copy_probe(h);
       write_layout(h,
                    layout_with([](drvfile::DriverLayout& s) { s.sharedObject = "sub/probe.so"; }));
     },
     kLoading, kNotADriver, 4},
    {"a shared object in the parent directory",
     [](const TempDir& h) {
       write_layout(h,
                    layout_with([](drvfile::DriverLayout& s) { s.sharedObject = "../probe.so"; }));
     },
     kLoading, kNotADriver, 4},
    {"an entry that names no function of the shared object",
     [](const TempDir& h) {
       write_layout(h,
                    layout_with([](drvfile::DriverLayout& s) { s.entries[3] = "probe_missing"; }));
     },
     kLoading, kNotADriver, 4},
    {"an entry bound to a function that serves another entry",
     [](const TempDir& h) {
       // The function exists in probe.so but serves entry 2. Called through entry 6 it would get
       // the arguments of another routine, so finding the name is not enough and the entry number
       // has to match too.
       write_layout(
           h, layout_with([](drvfile::DriverLayout& s) { s.entries[6] = "probe_set_palette"; }));
     },
     kLoading, kNotADriver, 4},
    {"an entry bound to a function of the C library",
     [](const TempDir& h) {
       // The C library defines abort, so the name can exist without belonging to the driver. It
       // must be refused before a mode set calls it and ends the program.
       write_layout(h, layout_with([](drvfile::DriverLayout& s) { s.entries[1] = "abort"; }));
     },
     kLoading, kNotADriver, 4},
    {"a shared object that does not say which entry each function serves",
     [](const TempDir& h) {
       h.write("no_entries.so",
               driver_test::read_file(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/no_entries.so"));
       write_layout(h, layout_with([](drvfile::DriverLayout& s) {
                      s.sharedObject = "no_entries.so";
                      // Entry 1 is the one a file cannot do without. Cutting the table down to it
                      // keeps the other probe names from being the cause of the refusal.
                      s.entries = {{1, "probe_set_mode"}};
                    }));
     },
     kLoading, kNotADriver, 4},
    {"a shared object without the connect function",
     [](const TempDir& h) {
       h.write("no_connect.so",
               driver_test::read_file(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/no_connect.so"));
       write_layout(h, layout_with([](drvfile::DriverLayout& s) {
                      s.sharedObject = "no_connect.so";
                      s.entries = {{1, "probe_set_mode"}};
                    }));
     },
     kLoading, kNotADriver, 4},
};

TEST_F(DriverTest, RefusedFilesGiveTheirMessageResultAndPause) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.what);
    machine({});
    // One directory for each case, so that a file left by one, such as fake.so, cannot affect the
    // next.
    TempDir home;
    // Copied before prepare runs, so that a missing probe.so is not what gets a file refused.
    driver_test::copy_probe(home);
    c.prepare(home);
    // Set by hand because point_at_home would name home_ and not this local directory.
    settings::pathBuffer = platform::host_to_dos(home.path()) + "\\SKIMMO.CFG";
    display_test::fill_mode_table();
    int64_t before = platform::clock_ms();
    EXPECT_EQ(display::load_display_driver(), c.result);
    expect_pause(platform::clock_ms() - before, 5000);
    EXPECT_EQ(out_text(), c.out);
    EXPECT_EQ(err_text(), c.err);
    EXPECT_FALSE(display::displayState.driverLoaded);
    EXPECT_EQ(display::driverState.block, nullptr) << "the block is released";
    EXPECT_EQ(display::driverState.plugin, nullptr);
    EXPECT_EQ(display::displayOps.setMode, nullptr);
    EXPECT_EQ(display::ModeTable[2].width, 640) << "the built-in rows stay";
    EXPECT_STREQ(display::ModeTable[2].name, "640 x 480 x 256  ");
    // The block is allocated before the loading line is printed, so the cases that print it also
    // check that a refusal frees the block.
    EXPECT_EQ(platform::heap_state.live_blocks, 0u);
  }
}

TEST_F(DriverTest, AFileThatCannotBeOpenedGivesOneAfterItsMessage) {
  home_.mkdir("SKIMMO.DRV");  // readable, but no file to open
  // A missing file gives 1 as well; the message and the pause tell the two apart.
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(err_text(), "Error opening device driver:\n" + drv_path() + "\n");
  expect_pause(elapsed_ms_, 5000);
  EXPECT_FALSE(display::displayState.driverLoaded);
}

TEST_F(DriverTest, NoMemoryForTheBlockGivesFour) {
  platform::MachineProfile small;
  // A cap of 1000 against a file padded to 4000, so the block cannot be had. The empty standard
  // output below shows that the allocation is tried before the loading line.
  small.conv_cap = 1000;
  machine(small);
  point_at_home();
  drvfile::DriverLayout layout = probe_layout();
  layout.padTo = 4000;
  write_drv(layout);
  EXPECT_EQ(load(), 4);
  EXPECT_EQ(err_text(), "Insufficient memory to load driver.\n");
  EXPECT_EQ(out_text(), "");
  expect_pause(elapsed_ms_, 5000);
}

TEST_F(DriverTest, AFileCutWhileReadGivesThreeAfterTheLoadingLine) {
  driver_test::copy_probe(home_);
  drvfile::DriverLayout layout = probe_layout();
  layout.padTo = 30000;
  write_drv(layout);
  // The file loses most of its length between the size and the read.
  std::string path = home_.file("SKIMMO.DRV");
  // The loading line comes after the size is taken and before the body is read, which makes it the
  // moment to cut the file: 30000 bytes are expected and 9000 are left. The path is the host's,
  // since truncate does not understand DOS paths, and the lambda keeps its own copy.
  on_console_output([path](std::string_view text) {
    if (text.find("Loading SKMPX_DRV") != std::string_view::npos) {
      ASSERT_EQ(truncate(path.c_str(), 9000), 0);
    }
  });
  EXPECT_EQ(load(), 3);
  EXPECT_EQ(out_text(), kLoading);
  EXPECT_EQ(err_text(), "Error reading file.\n");
  expect_pause(elapsed_ms_, 5000);
  EXPECT_FALSE(display::displayState.driverLoaded);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(DriverTest, HardwareNotDetectedGivesMinusOneWithoutPause) {
  driver_test::copy_probe(home_);
  drvfile::DriverLayout layout = probe_layout();
  layout.entries[0] = "probe_detect_absent";
  write_drv(layout);
  display_test::fill_mode_table();
  EXPECT_EQ(load(), -1);
  // The minor version 5 is printed with two digits, as 05.
  EXPECT_EQ(out_text(), kLoading + "Probe driver Version:   2.05\n");
  EXPECT_EQ(err_text(), "Hardware not detected.\n");
  EXPECT_LT(elapsed_ms_, 40);
  EXPECT_FALSE(display::displayState.driverLoaded);
  EXPECT_EQ(display::driverState.plugin, nullptr);
  EXPECT_EQ(display::displayOps.setMode, nullptr);
  // The probe file gives row 1 a width of 64 * 2 = 128, so 640 shows that a failed detection
  // leaves none of the file's rows in the table.
  EXPECT_EQ(display::ModeTable[1].width, 640) << "the built-in rows stay";
  // The connect function runs before detect, and a failed detection is the last call: neither init
  // nor shutdown follows.
  EXPECT_EQ(trace(), "connect 1\ndetect absent\n");
}

TEST_F(DriverTest, TheShippedDriverLoadsWithItsSixRows) {
  driver_test::copy_shipped(home_);
  display_test::fill_mode_table();
  // Any row but 0 would do; a successful load has to put the mode back to 0.
  display::displayState.currentMode = 4;
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(out_text(), kLoading + "SKIMMO wide-screen driver Version:   1.00\n");
  EXPECT_EQ(err_text(), "");
  expect_pause(elapsed_ms_, 1500 + 50);  // the pause, then the return to text mode
  EXPECT_TRUE(display::displayState.driverLoaded);
  EXPECT_EQ(display::displayState.currentMode, 0);
  EXPECT_EQ(trace(), "init\n");
  EXPECT_FALSE(platform::video_state.graphics);
  const int widths[] = {1280, 1366, 1600, 1920, 2560, 3840};
  const int heights[] = {720, 768, 900, 1080, 1440, 2160};
  // Names are padded with spaces to 17 characters, which with the terminator fill the 18 bytes of
  // a row name.
  const char* names[] = {"1280 x 720 x 256 ", "1366 x 768 x 256 ", "1600 x 900 x 256 ",
                         "1920 x 1080 x 256", "2560 x 1440 x 256", "3840 x 2160 x 256"};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const display::ModeEntry& row = display::ModeTable[i];
    EXPECT_EQ(row.bankFactor, 1);
    EXPECT_EQ(row.width, widths[i]);
    EXPECT_EQ(row.height, heights[i]);
    EXPECT_STREQ(row.name, names[i]);
  }
  // The mode-set registers of the built-in rows are left alone.
  EXPECT_EQ(display::ModeTable[2].setModeAX, 0x4F02);
  EXPECT_EQ(display::ModeTable[2].setModeBX, 0x0101);
}

TEST_F(DriverTest, LimitsOfSizeAndSignature) {
  driver_test::copy_probe(home_);
  drvfile::DriverLayout layout = probe_layout();
  layout.padTo = 65534;
  layout.signature = "SKMPX_DR!";  // the ninth byte is not compared
  write_drv(layout);
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(err_text(), "");
  EXPECT_TRUE(display::displayState.driverLoaded);
}

TEST_F(DriverTest, DetectSeesTheTableAndTheRowsComeFromTheFile) {
  driver_test::copy_probe(home_);
  write_drv(probe_layout());
  display_test::fill_mode_table();
  ASSERT_EQ(load(), 0);
  // detect reports the registers of built-in row 2, so the mode table has to be filled before the
  // load.
  EXPECT_EQ(trace(), "connect 1\ndetect 4F02 0101\ninit\n");
  // Detection may write to the table. Its register value survives because the file's rows carry no
  // registers, while the width is replaced afterwards by the file's 64 * 3 = 192.
  EXPECT_EQ(display::ModeTable[2].setModeBX, 0x7777) << "what detect left in the register";
  EXPECT_EQ(display::ModeTable[2].width, 192) << "the file's width, not detect's";
  EXPECT_STREQ(display::ModeTable[5].name, "probe row 5");
  EXPECT_EQ(display::displayState.videoSegment, 0xB123);
  EXPECT_STREQ(display::driverState.header.data(), "Probe driver");
}

TEST_F(DriverTest, TheDriverSetsModesPalettesAndDraws) {
  driver_test::copy_probe(home_);
  write_drv(probe_layout());
  display_test::fill_mode_table();
  ASSERT_EQ(load(), 0);
  display::displayState.currentMode = 2;
  display::enter_graphics_mode();
  EXPECT_TRUE(platform::video_state.graphics);
  EXPECT_TRUE(platform::screen_view().square_pixels);
  EXPECT_EQ(platform::screen_view().width, 192);
  EXPECT_EQ(platform::screen_view().height, 144);
  EXPECT_EQ(display::displayState.screenWidth, 192);
  EXPECT_EQ(display::displayState.screenHeight, 144);

  uint8_t palette[3 * 2] = {255, 128, 7, 8, 16, 32};
  display::set_palette(0, 2, palette);
  // The DAC takes six bits for each component, so the bytes are divided by four: 255 gives 63, 128
  // gives 32, 7 gives 1, and the second color's blue of 32 gives 8.
  EXPECT_EQ(platform::video_state.dac[0], 63);
  EXPECT_EQ(platform::video_state.dac[1], 32);
  EXPECT_EQ(platform::video_state.dac[2], 1);
  EXPECT_EQ(platform::video_state.dac[5], 8);
  // From here set_palette must bypass the driver, which is why the trace at the end holds a single
  // setPalette line.
  settings::set_color_mode('I');
  display::set_palette(0, 2, palette);  // the driver is not asked

  const uint8_t row[4] = {9, 8, 7, 6};
  display::displayOps.drawRow(190, 3, 4, row);  // past the right edge: on at the next line
  const uint8_t* frame = platform::screen_view().pixels;
  EXPECT_EQ(frame[3 * 192 + 190], 9);
  EXPECT_EQ(frame[3 * 192 + 191], 8);
  EXPECT_EQ(frame[4 * 192 + 0], 7);
  EXPECT_EQ(frame[4 * 192 + 1], 6);
  EXPECT_EQ(trace(),
            "connect 1\ndetect 4F02 0101\ninit\nsetMode 2\nclearScreen 0\nsetPalette 0 2\n");
}

TEST_F(DriverTest, ASetModeErrorIsPrintedAndTheScreenStaysInText) {
  driver_test::copy_probe(home_);
  drvfile::DriverLayout layout = probe_layout();
  layout.entries[1] = "probe_set_mode_fails";
  write_drv(layout);
  ASSERT_EQ(load(), 0);
  // Row 3 of the probe file is 256 x 192, so finding 320 x 200 afterwards shows that a failed mode
  // set stores no size.
  display::displayState.screenWidth = 320;
  display::displayState.screenHeight = 200;
  display::displayState.currentMode = 3;
  // Read after the load, whose own pause would otherwise be counted.
  int64_t before = platform::clock_ms();
  display::enter_graphics_mode();
  EXPECT_LT(platform::clock_ms() - before, 20) << "no pause";
  EXPECT_EQ(err_text(), "Error opening driver:  3\n");
  EXPECT_FALSE(platform::video_state.graphics);
  EXPECT_EQ(display::displayState.screenWidth, 320);
  EXPECT_EQ(display::displayState.screenHeight, 200);
  EXPECT_EQ(trace().find("clearScreen"), std::string::npos) << "the screen is not cleared";
}

TEST_F(DriverTest, ANormalEndShutsTheDriverDownAndABreakDoesNot) {
  driver_test::copy_shipped(home_);
  settings::settings.startDirectory = platform::dos_current_directory();
  ASSERT_EQ(load(), 0);
  // One load serves both exits, so this one must leave the driver in place for the second to shut
  // down.
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::control_break); }), 3);
  EXPECT_EQ(trace(), "init\n");
  EXPECT_TRUE(display::displayState.driverLoaded);

  // Put back to 0 so that the second exit starts from the top and not as one nested in the first.
  app::appState.exit_depth = 0;
  EXPECT_EQ(run([] { settings::fatal_exit(settings::ExitCode::ok); }), 0);
  EXPECT_EQ(trace(), "init\nshutdown\n");
  EXPECT_FALSE(display::displayState.driverLoaded);
  EXPECT_EQ(display::driverState.block, nullptr) << "the block is released after the shutdown";
  EXPECT_EQ(display::driverState.plugin, nullptr);
}

// Hundreds of random and damaged DRV files end with one of the table's
// results, and a driver that is not loaded leaves nothing behind.
TEST_F(DriverTest, RandomAndDamagedFilesEndWithATableResult) {
  const std::string valid = as_text(drvfile::encode_driver_file(probe_layout()));
  // The seed is fixed, so a failing i can be repeated.
  std::mt19937 random(8);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    machine({});
    point_at_home();
    std::string bytes;
    switch (i % 3) {
      case 0:  // cut
        // The remainder is below the full size, so at least one byte is missing; the file may also
        // be empty.
        bytes = valid.substr(0, random() % valid.size());
        break;
      case 1:  // damaged bytes
        bytes = valid;
        for (int k = 0, n = 1 + static_cast<int>(random() % 8); k < n; ++k)
          bytes[random() % bytes.size()] = static_cast<char>(random());
        break;
      default:  // the signature and noise
        // Up to 699 bytes of noise follow the nine of the signature, so a file can end before the
        // tables do at 263 or reach past them.
        bytes = "SKMPX_DRV";
        for (size_t k = 0, n = random() % 700; k < n; ++k) bytes += static_cast<char>(random());
        break;
    }
    driver_test::copy_probe(home_);
    home_.write("SKIMMO.DRV", bytes);
    int16_t result = load();
    // 1 is left out, since the file exists and can be opened. 0 is possible because damage can
    // fall on a byte that is not checked, such as the ninth of the signature.
    EXPECT_TRUE(result == 0 || result == 3 || result == 4 || result == -1) << result;
    if (result != 0) {
      EXPECT_FALSE(display::displayState.driverLoaded);
      EXPECT_EQ(platform::heap_state.live_blocks, 0u);
    }
  }
}

}  // namespace
