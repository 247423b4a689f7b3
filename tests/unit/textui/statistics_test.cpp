// Statistics: the 38-byte file, the counting and saving, and the screen.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "app/app.h"
#include "input/input.h"
#include "platform/platform.h"
#include "support/program_test.h"
#include "support/temp_dir.h"
#include "textui/textui.h"
#include "textui/textui_internal.h"

namespace {

using skimmo_test::ProgramTest;
using skimmo_test::TempDir;
using namespace textui;

// The bytes of a statistics file, built field by field.
struct Record {
  // Initialiser lists in the tests fill these members by position, and encode() and decode()
  // follow the same order, so a new or moved member means changing all three. The ten bytes in the
  // middle end at offset 26, where the compiler pads before the next int32_t, so the struct can't
  // be copied to or from a file as one block.
  int32_t sessions = 0, elapsed = 0, keystrokes = 0, images = 0;
  Extended80 bytes{};
  int32_t errors = 0, fatal = 0, last = 0;

  std::string encode() const {
    std::string out;
    auto put = [&out](int32_t v) {
      // Shifting an unsigned copy puts the low byte first on any host and keeps negative values
      // well defined: 3600 is 0x0E10 and becomes 10 0E 00 00.
      for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(sessions);
    put(elapsed);
    put(keystrokes);
    put(images);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    put(errors);
    put(fatal);
    put(last);
    return out;
  }
  // Needs a string of at least 38 bytes, as neither the indexing nor the memcpy checks the length;
  // saved() tests the size before calling.
  static Record decode(const std::string& file) {
    auto get = [&file](size_t at) {
      uint32_t v = 0;
      // Each char goes through uint8_t because a plain char may be signed: a byte such as 0x96
      // would otherwise extend its sign over the higher bytes of the result.
      for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
      return static_cast<int32_t>(v);
    };
    Record r;
    r.sessions = get(0);
    r.elapsed = get(4);
    r.keystrokes = get(8);
    r.images = get(12);
    // Four fields of four bytes come first, so the extended value covers offsets 16 to 25 and the
    // last three integers start at 26, 30 and 34.
    std::memcpy(r.bytes.data(), file.data() + 16, 10);
    r.errors = get(26);
    r.fatal = get(30);
    r.last = get(34);
    return r;
  }
};

class StatisticsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The statistics place of the side files: here apart from the configuration's.
    platform::set_side_file_places({.config_dir = config.path(), .state_dir = dir.path()});
    // Programs and colours point at one directory and statistics at another, so a file written to
    // the wrong place is missing from `dir` and the test fails.
    settings::settings.programDirectory = platform::host_to_dos(config.path());
    settings::settings.statsFileName = "\\SKIMMO.STC";
  }
  // ASSERT_EQ can't be used in a function that returns a value, so a wrong size is reported with
  // EXPECT_EQ and an all-zero record comes back instead of a read past the end.
  Record saved() const {
    std::string file = dir.read("SKIMMO.STC");
    EXPECT_EQ(file.size(), 38u);
    return file.size() == 38 ? Record::decode(file) : Record{};
  }
  // Columns and rows count from 0 here, while console_goto counts from 1: after console_goto(1, 9)
  // the output starts in row 8.
  std::string text_at(int column, int row, int length) const {
    return row_text(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
  }
  TempDir dir, config;
};

// Values and their 80-bit extended forms (little-endian).
struct ExtendedCase {
  long double value;
  Extended80 bytes;
};

TEST(Extended80Test, KnownValuesConvertBothWays) {
  // Bytes 0 to 7 hold the significand with its leading 1 stored, bytes 8 and 9 the sign bit and
  // the exponent plus 16383. So 3.0 = 1.5 x 2^1 has 0xC0 as its top significand byte and 16383 + 1
  // = 0x4000 after it.
  const ExtendedCase cases[] = {
      {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x40}},
      {-1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF}},
      {3.0L, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
      // 1,234,567 = 0x12D687: 21 bits, exponent 20.
      {1234567.0L, {0, 0, 0, 0, 0, 0x38, 0xB4, 0x96, 0x13, 0x40}},
      // 4,294,967,295 = 2^32 - 1: exponent 31, 32 significant bits.
      {4294967295.0L, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x40}},
      {0.5L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
  };
  for (const ExtendedCase& c : cases) {
    EXPECT_EQ(to_extended80(c.value), c.bytes) << static_cast<double>(c.value);
    EXPECT_EQ(from_extended80(c.bytes), c.value) << static_cast<double>(c.value);
  }
}

TEST(Extended80Test, LargeCountsSurviveExactly) {
  // Totals of many images: integers well past 2^53 stay exact.
  for (long double value : {12345678901234.0L, 9007199254740993.0L, 18446744073709551615.0L}) {
    // 2^53 + 1 and 2^64 - 1 need up to 64 significant bits. Where long double has fewer, the
    // literals are already rounded, so just the first value is tested there.
    if (std::numeric_limits<long double>::digits < 64 && value > 9.0e15L) continue;
    EXPECT_EQ(from_extended80(to_extended80(value)), value) << static_cast<double>(value);
  }
}

TEST(Extended80Test, SpecialValues) {
  const Extended80 inf = to_extended80(HUGE_VALL);
  EXPECT_EQ(inf, (Extended80{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}));
  EXPECT_TRUE(std::isinf(from_extended80(inf)));
  // A NaN compares unequal even to itself, so the round trip is checked with isnan and not with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(from_extended80(to_extended80(std::nanl("")))));
  // -0.0 == 0.0 holds, so a lost sign would pass a comparison of values; the sign bit in the top
  // byte shows it.
  EXPECT_EQ(to_extended80(-0.0L)[9], 0x80);
  // The value is 2^-16445, which a long double with the range of a double would turn into zero.
  if (std::numeric_limits<long double>::min_exponent <= -16381) {
    // The smallest denormal: significand 1, exponent field 0.
    const Extended80 tiny = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const long double value = from_extended80(tiny);
    EXPECT_GT(value, 0.0L);
    EXPECT_EQ(to_extended80(value), tiny);
  }
}

TEST(Extended80Test, MatchesTheNativeFormWhereThereIsOne) {
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no 80-bit long double";
  for (long double value : {1.0L, 123456789.0L, -0.375L, 1e300L, 3.0e-4000L}) {
    Extended80 native{};
    // A native long double usually takes 12 or 16 bytes in memory; the first ten carry the value
    // and the rest is padding that must stay out of the comparison.
    std::memcpy(native.data(), &value, native.size());
    EXPECT_EQ(to_extended80(value), native);
  }
}

TEST_F(StatisticsTest, NoFileReportsAndCountsFromZero) {
  const int64_t before_ms = platform::clock_ms();
  load_statistics();
  EXPECT_EQ(err_text(), "Error opening statistics file.\n");
  // The failed open also keeps its message up for at least 750 ms before load_statistics()
  // returns.
  EXPECT_GE(platform::clock_ms() - before_ms, 750);
  EXPECT_NE(statistics.session_start, 0);
  EXPECT_EQ(statistics.sessions, 0);
  EXPECT_EQ(statistics.last_session, 0);
  EXPECT_FALSE(dir.exists("SKIMMO.STC"));
}

TEST_F(StatisticsTest, LoadReadsEveryFieldInFileOrder) {
  // No two fields share a value, so reading two of them in the wrong order can't go unnoticed.
  Record r{7, 3600, 1234, 56, to_extended80(98765432.0L), 3, 1, 1'699'990'000};
  dir.write("SKIMMO.STC", r.encode());
  load_statistics();
  EXPECT_EQ(err_text(), "");
  EXPECT_EQ(statistics.sessions, 7);
  EXPECT_EQ(statistics.elapsed_seconds, 3600);
  EXPECT_EQ(statistics.keystrokes, 1234);
  EXPECT_EQ(statistics.images, 56);
  EXPECT_EQ(statistics.bytes, 98765432.0L);
  EXPECT_EQ(statistics.errors, 3);
  EXPECT_EQ(statistics.fatal_errors, 1);
  EXPECT_EQ(statistics.last_session, 1'699'990'000);
  EXPECT_EQ(statistics.session_keystrokes, 0);
}

TEST_F(StatisticsTest, ShortFileLeavesTheFieldsItDoesNotReach) {
  Record r{7, 3600, 1234, 56, to_extended80(500.0L), 3, 1, 99};
  // 14 bytes: three whole fields and half of the fourth.
  dir.write("SKIMMO.STC", r.encode().substr(0, 14));
  // Values set beforehand tell a field that was read from one left alone: keystrokes lies in bytes
  // 8 to 11 and is replaced, while images has just two of its four bytes and must keep 12.
  statistics.keystrokes = 11;
  statistics.images = 12;
  load_statistics();
  EXPECT_EQ(statistics.sessions, 7);
  EXPECT_EQ(statistics.elapsed_seconds, 3600);
  EXPECT_EQ(statistics.keystrokes, 1234);
  EXPECT_EQ(statistics.images, 12);
  EXPECT_EQ(statistics.bytes, 0.0L);
}

TEST_F(StatisticsTest, SaveWritesTheNextSessionAndLeavesMemoryAlone) {
  Record r{7, 3600, 1234, 56, to_extended80(1000.0L), 3, 1, 99};
  dir.write("SKIMMO.STC", r.encode());
  load_statistics();
  // Moving the start back makes the run look longer without waiting.
  statistics.session_start -= 125;  // the run has lasted 125 seconds
  statistics.keystrokes += 4;
  save_statistics();
  Record first = saved();
  EXPECT_EQ(first.sessions, 8);
  EXPECT_EQ(first.elapsed, 3600 + 125);
  EXPECT_EQ(first.keystrokes, 1238);
  EXPECT_EQ(first.images, 56);
  EXPECT_EQ(from_extended80(first.bytes), 1000.0L);
  EXPECT_EQ(first.errors, 3);
  EXPECT_EQ(first.fatal, 1);
  EXPECT_EQ(first.last, static_cast<int32_t>(platform::time_seconds()));
  // Memory keeps the totals as loaded, so each save works from the same base. If a save stored its
  // results here, the next one would count the session and its time twice.
  EXPECT_EQ(statistics.sessions, 7);
  EXPECT_EQ(statistics.elapsed_seconds, 3600);
  // A later save of the same run writes the same session count.
  statistics.session_start -= 10;
  save_statistics();
  EXPECT_EQ(saved().sessions, 8);
  // 3600 + 135 and not 3600 + 125 + 135: the whole run is added to the loaded total again.
  EXPECT_EQ(saved().elapsed, 3600 + 135);
}

TEST_F(StatisticsTest, NothingIsSavedOrShownBeforeLoading) {
  save_statistics();
  EXPECT_FALSE(dir.exists("SKIMMO.STC"));
  platform::console_goto(1, 9);
  const std::string before = screen_text();
  show_statistics();
  EXPECT_EQ(screen_text(), before);
  EXPECT_FALSE(dir.exists("SKIMMO.STC"));
}

TEST_F(StatisticsTest, SaveThatCannotCreateTheFileIsSkipped) {
  // create_dirs is not set in this fixture, so the missing directory makes the open fail in both
  // the load and the save.
  settings::settings.statsFileName = "\\NO_SUCH_DIR\\SKIMMO.STC";
  load_statistics();
  save_statistics();
  EXPECT_EQ(err_text(), "Error opening statistics file.\n");  // only the load's message
  EXPECT_FALSE(dir.exists("NO_SUCH_DIR"));
}

TEST_F(StatisticsTest, TheFirstSaveMakesTheUsersStateDirectory) {
  platform::set_side_file_places({.config_dir = config.file("conf/skimmo"),
                                  .state_dir = dir.file("state/skimmo"),
                                  .create_dirs = true});
  load_statistics();
  EXPECT_FALSE(dir.exists("state")) << "loading makes nothing";
  save_statistics();
  ASSERT_TRUE(dir.exists("state/skimmo/SKIMMO.STC"));
  EXPECT_EQ(dir.read("state/skimmo/SKIMMO.STC").size(), 38u);
  EXPECT_FALSE(config.exists("conf")) << "the configuration's place is not written";
  // The next run reads what this one saved.
  statistics = {};
  // Clearing the structure stands for a new run. The save left the count in memory at 0, so the 1
  // has to come from the file.
  load_statistics();
  EXPECT_EQ(statistics.sessions, 1);
}

TEST_F(StatisticsTest, EveryTenthImageSaves) {
  load_statistics();
  for (int i = 1; i <= 25; ++i) {
    count_image(1000);
    if (i == 9) {
      EXPECT_FALSE(dir.exists("SKIMMO.STC"));
    }
    if (i == 10 || i == 20) {
      Record r = saved();
      // The tenth image is already in the totals when its own save is written.
      EXPECT_EQ(r.images, i);
      EXPECT_EQ(r.sessions, 1);
      EXPECT_EQ(from_extended80(r.bytes), 1000.0L * i);
    }
    if (i == 25) {
      EXPECT_EQ(saved().images, 20);  // not yet saved again
    }
  }
  EXPECT_EQ(statistics.session_images, 25);
  EXPECT_EQ(statistics.images, 25);
  EXPECT_EQ(statistics.session_bytes, 25000.0L);
}

TEST_F(StatisticsTest, SizesAreTakenAsUnsigned) {
  load_statistics();
  count_image(0xFFFFFFFFu);
  count_image(0xFFFFFFFFu);
  // Read as a signed number each size would be -1 and the total -2, not 8,589,934,590.
  EXPECT_EQ(statistics.bytes, 2.0L * 4294967295.0L);
}

TEST_F(StatisticsTest, KeystrokesCountInBoth) {
  statistics.keystrokes = 40;
  count_keystrokes(1);
  count_keystrokes(1);
  EXPECT_EQ(statistics.session_keystrokes, 2);
  EXPECT_EQ(statistics.keystrokes, 42);
}

// The keys the input layer read join both counters at each save and on the
// screen.
TEST_F(StatisticsTest, KeysReadReachTheSaveAndTheScreen) {
  load_statistics();
  statistics.keystrokes = 40;
  script("'a' 'b' Enter 'c'");
  input::wait_key();
  input::wait_key();
  // Saving takes in the two keys read so far, 40 + 2 = 42; the other two are still in the script.
  save_statistics();
  EXPECT_EQ(saved().keystrokes, 42);
  EXPECT_EQ(statistics.session_keystrokes, 2);
  input::wait_key();
  platform::console_goto(1, 1);
  show_statistics();
  EXPECT_EQ(text_at(0, 4, 31), "Keystrokes:                   3");
  EXPECT_EQ(text_at(61, 4, 16), "              43");
  // The screen saves as well, so the third key is in the file without another call to
  // save_statistics().
  EXPECT_EQ(saved().keystrokes, 43);
  // A reset drops the keys not taken yet with the counters.
  input::wait_key();
  reset_statistics();
  load_statistics();
  save_statistics();
  // The fourth key was read but not yet counted. Had the reset left it pending, this save would
  // add it to the 43 loaded from the file and write 44.
  EXPECT_EQ(saved().keystrokes, 43);
  EXPECT_EQ(statistics.session_keystrokes, 0);
}

TEST_F(StatisticsTest, FirstRunScreenCountsThisSession) {
  load_statistics();
  statistics.session_keystrokes = 17;
  statistics.keystrokes = 17;
  statistics.session_errors = 2;
  statistics.errors = 3;
  statistics.fatal_errors = 1;
  platform::console_goto(1, 9);  // the exit routine's row after an error
  show_statistics();
  // Row of the heading, counted from 0; the cursor was set to row 9, counted from 1.
  const int r = 8;
  EXPECT_EQ(text_at(0, r, 11), "Statistics:");
  EXPECT_EQ(attr_at(0, r), color(HIGH_TEXT));
  EXPECT_EQ(text_at(0, r + 2, 13), "This session:");
  EXPECT_EQ(text_at(57, r + 2, 9), "Lifetime:");
  EXPECT_EQ(attr_at(57, r + 2), color(HIGH_TEXT));
  EXPECT_EQ(text_at(0, r + 3, 31), "Elapsed time:          00:00:00");
  EXPECT_EQ(text_at(69, r + 3, 8), "00:00:00");
  EXPECT_EQ(text_at(0, r + 4, 31), "Keystrokes:                  17");
  EXPECT_EQ(attr_at(0, r + 4), color(MAIN_TEXT));
  EXPECT_EQ(text_at(61, r + 4, 16), "              17");
  EXPECT_EQ(text_at(0, r + 5, 31), "Images:                       0");
  EXPECT_EQ(text_at(0, r + 6, 31), "Total Bytes:                  0");
  EXPECT_EQ(text_at(0, r + 7, 31), "Errors:                       2");
  EXPECT_EQ(text_at(61, r + 7, 16), "               3");
  // Fatal errors and the number of sessions have no figure for a single session, so the left-hand
  // column shows NA.
  EXPECT_EQ(text_at(0, r + 8, 31), "Fatal Errors:                NA");
  EXPECT_EQ(text_at(61, r + 8, 16), "               1");
  EXPECT_EQ(text_at(0, r + 9, 31), "Total sessions:              NA");
  EXPECT_EQ(text_at(61, r + 9, 16), "               1");
  EXPECT_EQ(text_at(0, r + 10, 53), "Last Session:                " + platform::local_time_text(0));
  EXPECT_EQ(char_at(77, r + 4), ' ');  // the right-hand values end in column 76
  EXPECT_EQ(platform::console_where_x(), 1);
  // Counted from 1, this leaves one blank row below the "Last Session:" line at r + 10.
  EXPECT_EQ(platform::console_where_y(), r + 13);
  EXPECT_EQ(saved().sessions, 1);
}

TEST_F(StatisticsTest, DaysShowInTheElapsedTimes) {
  Record r{4, 2 * 86400 + 5, 0, 0, to_extended80(123456789012.0L), 0, 0, 1'699'000'000};
  dir.write("SKIMMO.STC", r.encode());
  load_statistics();
  statistics.session_start = platform::time_seconds() - 90061;  // 1 day, 01:01:01
  // Set apart from the lifetime bytes to show that the screen prints each figure as it stands and
  // does not add the session's to the total.
  statistics.session_bytes = 4567.0L;
  platform::console_goto(1, 3);
  show_statistics();
  EXPECT_EQ(text_at(0, 5, 31), "Elapsed time:       1D 01:01:01");
  // Lifetime: 2 days 5 seconds plus this session's 1 day 01:01:01.
  EXPECT_EQ(text_at(63, 5, 14), "   3D 01:01:06");
  EXPECT_EQ(text_at(0, 8, 31), "Total Bytes:               4567");
  EXPECT_EQ(text_at(61, 8, 16), "    123456789012");
  EXPECT_EQ(text_at(61, 11, 16), "               5");
  EXPECT_EQ(text_at(29, 12, 24), platform::local_time_text(1'699'000'000));
  // Unlike save_statistics(), the screen raises the count in memory, from 4 to 5. The file must
  // hold 5 too: counting the session in both places would give 6.
  EXPECT_EQ(statistics.sessions, 5);
  EXPECT_EQ(saved().sessions, 5);
  EXPECT_EQ(saved().elapsed, 2 * 86400 + 5 + 90061);
}

}  // namespace

TEST_F(StatisticsTest, CountersAtTheEndOfTheirBitsWrapRound) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Each integer counter starts one step below overflow. Adding 1 to a signed maximum is undefined
  // in C++, so the counting has to wrap explicitly to the minimum, -2147483648.
  Record r{kMax, 0, kMax, kMax, to_extended80(1.0L), kMax, kMax, 0};
  dir.write("SKIMMO.STC", r.encode());
  load_statistics();
  count_keystrokes(1);
  count_image(100);
  EXPECT_EQ(statistics.keystrokes, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(statistics.images, std::numeric_limits<int32_t>::min());
  save_statistics();
  // The save computes the wrapped session count for the file and leaves kMax in memory; the screen
  // below then takes the same step in memory.
  EXPECT_EQ(saved().sessions, std::numeric_limits<int32_t>::min());
  show_statistics();
  EXPECT_EQ(statistics.sessions, std::numeric_limits<int32_t>::min());
}
