// Usage statistics: session counters, lifetime totals in the 38-byte
// statistics file beside the program, and the screen the exit routine shows.
#include <cmath>
#include <cstring>
#include <string>

#include "input/input.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/side_files.h"
#include "settings/settings.h"
#include "textui/textui.h"
#include "textui/textui_internal.h"

namespace textui {

Statistics statistics;

namespace {

// The statistics file, little-endian, no header.
//   offset size field
//        0    4 sessions
//        4    4 elapsed_seconds
//        8    4 keystrokes
//       12    4 images
//       16   10 bytes (80-bit extended precision)
//       26    4 errors
//       30    4 fatal_errors
//       34    4 last_session
constexpr size_t kFileBytes = 38;
constexpr size_t kBytesOffset = 16;

constexpr int kExponentBias = 16383;
constexpr int kExponentAll = 0x7FFF;  // infinities and NaNs
constexpr int kSignificandBits = 64;

// The statistics file's directory is the side-file place for it (beside the
// configuration, or the user's state directory); the name derives from the
// program's.
std::string file_path() {
  return platform::side_file_dos_directory(platform::SideFile::statistics) +
         settings::settings.statsFileName;
}

// The one name a new record has beside the old (the host file `host`)
// before it replaces it.
std::string staging_name(const std::string& host) {
  return host.substr(host.rfind('/') + 1) + ".new";
}

void put32(uint8_t* at, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t get32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// A 32-bit field of the file read into `field` when the file reaches past it.
void read32(const uint8_t* record, size_t length, size_t offset, int32_t& field) {
  if (length >= offset + 4) field = get32(record + offset);
}

// Days, hours, minutes and seconds of a span of seconds.
struct Span {
  int days, hours, minutes, seconds;
};
Span split(int64_t s) {
  return {static_cast<int>(s / 86400), static_cast<int>(s / 3600 % 24),
          static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

// The keys read since the last look join both keystroke counters.
void take_keystrokes() {
  count_keystrokes(static_cast<int32_t>(input::take_keystrokes()));
}

}  // namespace

Extended80 to_extended80(long double value) {
  Extended80 out{};
  uint64_t significand = 0;
  int exponent = 0;
  if (std::isnan(value)) {
    exponent = kExponentAll;
    significand = 0xC000000000000000ULL;  // the quiet NaN
  } else if (std::isinf(value)) {
    exponent = kExponentAll;
    significand = 0x8000000000000000ULL;
  } else if (value != 0) {
    int e = 0;
    long double fraction = std::frexp(std::fabs(value), &e);  // [0.5, 1) x 2^e
    exponent = e - 1 + kExponentBias;
    if (exponent >= kExponentAll) {
      exponent = kExponentAll;
      significand = 0x8000000000000000ULL;
    } else if (exponent <= 0) {
      // Too small for a normal number: a denormal with exponent field 0.
      significand = static_cast<uint64_t>(
          std::ldexp(std::fabs(value), kExponentBias - 1 + kSignificandBits - 1));
      exponent = 0;
    } else {
      significand = static_cast<uint64_t>(std::ldexp(fraction, kSignificandBits));
    }
  }
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(significand >> (8 * i));
  out[8] = static_cast<uint8_t>(exponent);
  out[9] = static_cast<uint8_t>((exponent >> 8) | (std::signbit(value) ? 0x80 : 0));
  return out;
}

long double from_extended80(const Extended80& bytes) {
  uint64_t significand = 0;
  for (int i = 0; i < 8; ++i) significand |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  const int exponent = ((bytes[9] & 0x7F) << 8) | bytes[8];
  const bool negative = (bytes[9] & 0x80) != 0;
  long double value;
  if (exponent == kExponentAll) {
    value = (significand << 1) == 0 ? HUGE_VALL : std::nanl("");
  } else {
    // A denormal counts its exponent as that of the smallest normal number.
    const int scale = (exponent == 0 ? 1 : exponent) - kExponentBias - (kSignificandBits - 1);
    value = std::ldexp(static_cast<long double>(significand), scale);
  }
  return negative ? -value : value;
}

void reset_statistics() {
  statistics = {};
  input::take_keystrokes();  // keys read before are not counted either
}

void load_statistics() {
  statistics.session_start = platform::time_seconds();
  // What a run killed between naming its new record and putting it in place left.
  if (const std::string host = platform::own_path_to_host(file_path()); !host.empty())
    platform::remove_staging_file(host, staging_name(host));
  platform::File* file = platform::file_open(file_path(), platform::FileMode::read);
  if (!file) {
    platform::stream_write(platform::std_err(), "Error opening statistics file.\n");
    platform::delay_ms(750);
    return;
  }
  uint8_t record[kFileBytes] = {};
  const size_t length = platform::file_read(file, record, kFileBytes);
  platform::file_close(file);
  // A short file leaves the fields it does not reach as they were.
  read32(record, length, 0, statistics.sessions);
  read32(record, length, 4, statistics.elapsed_seconds);
  read32(record, length, 8, statistics.keystrokes);
  read32(record, length, 12, statistics.images);
  if (length >= kBytesOffset + 10) {
    Extended80 bytes;
    std::memcpy(bytes.data(), record + kBytesOffset, bytes.size());
    statistics.bytes = from_extended80(bytes);
  }
  read32(record, length, 26, statistics.errors);
  read32(record, length, 30, statistics.fatal_errors);
  read32(record, length, 34, statistics.last_session);
}

void save_statistics() {
  take_keystrokes();
  if (statistics.session_start == 0) return;
  // Its directory is made first where it does not exist yet.
  platform::prepare_side_file_directory(platform::SideFile::statistics);
  const int64_t now = platform::time_seconds();
  const Statistics& s = statistics;
  uint8_t record[kFileBytes];
  // Every save of a run writes the same session count and a growing time.
  int32_t sessions = s.sessions;
  count_up(sessions);
  put32(record + 0, sessions);
  put32(record + 4, static_cast<int32_t>(s.elapsed_seconds + (now - s.session_start)));
  put32(record + 8, s.keystrokes);
  put32(record + 12, s.images);
  const Extended80 bytes = to_extended80(s.bytes);
  std::memcpy(record + kBytesOffset, bytes.data(), bytes.size());
  put32(record + 26, s.errors);
  put32(record + 30, s.fatal_errors);
  put32(record + 34, static_cast<int32_t>(now));

  // The record goes to a new file beside the old one, which is replaced in
  // one step once the new one is whole on the disk: a save is made whole or
  // not at all, and a killed run leaves nothing but the staging name, which
  // the next start removes. A place that takes no file skips the save
  // without a message.
  const std::string host = platform::own_path_to_host(file_path());
  if (host.empty()) return;
  platform::file_replace_whole(host, staging_name(host), record, kFileBytes, "statistics-save");
}

void count_image(uint32_t bytes) {
  count_up(statistics.session_images);
  count_up(statistics.images);
  statistics.session_bytes += bytes;
  statistics.bytes += bytes;
  if (statistics.session_images % 10 == 0) save_statistics();
}

void count_keystrokes(int32_t keys) {
  count_up(statistics.session_keystrokes, keys);
  count_up(statistics.keystrokes, keys);
}

void count_read_error() {
  count_up(statistics.session_errors);
  count_up(statistics.errors);
}

void count_fatal_exit() {
  count_up(statistics.errors);
  count_up(statistics.fatal_errors);
}

void show_statistics() {
  take_keystrokes();
  Statistics& s = statistics;
  if (s.session_start == 0) return;
  save_statistics();
  const int64_t seconds = platform::time_seconds() - s.session_start;
  s.elapsed_seconds = static_cast<int32_t>(s.elapsed_seconds + seconds);
  count_up(s.sessions);  // the screen counts this session
  const Span session = split(seconds);
  const Span lifetime = split(s.elapsed_seconds);

  const uint8_t heading = color(HIGH_TEXT), value = color(MAIN_TEXT);
  const int r = platform::console_where_y() - 1;
  auto row = [r](int offset) { return static_cast<int16_t>(r + offset); };
  print_at(0, row(0), heading, "Statistics:");
  print_at(0, row(2), heading, "This session:");
  print_at(57, row(2), heading, "Lifetime:");
  if (session.days > 0)
    print_at(0, row(3), value, "Elapsed time:    %4iD %02i:%02i:%02i", session.days, session.hours,
             session.minutes, session.seconds);
  else
    print_at(0, row(3), value, "Elapsed time:          %02i:%02i:%02i", session.hours,
             session.minutes, session.seconds);
  if (lifetime.days > 0)
    print_at(63, row(3), value, "%4iD %02i:%02i:%02i", lifetime.days, lifetime.hours,
             lifetime.minutes, lifetime.seconds);
  else
    print_at(69, row(3), value, "%02i:%02i:%02i", lifetime.hours, lifetime.minutes,
             lifetime.seconds);
  print_at(0, row(4), value, "Keystrokes:      %14ld", static_cast<long>(s.session_keystrokes));
  print_at(61, row(4), value, "%16ld", static_cast<long>(s.keystrokes));
  print_at(0, row(5), value, "Images:          %14ld", static_cast<long>(s.session_images));
  print_at(61, row(5), value, "%16ld", static_cast<long>(s.images));
  print_at(0, row(6), value, "Total Bytes:     %14.0Lf", s.session_bytes);
  print_at(61, row(6), value, "%16.0Lf", s.bytes);
  print_at(0, row(7), value, "Errors:          %14ld", static_cast<long>(s.session_errors));
  print_at(61, row(7), value, "%16ld", static_cast<long>(s.errors));
  print_at(0, row(8), value, "Fatal Errors:                NA");
  print_at(61, row(8), value, "%16ld", static_cast<long>(s.fatal_errors));
  print_at(0, row(9), value, "Total sessions:              NA");
  print_at(61, row(9), value, "%16ld", static_cast<long>(s.sessions));
  print_at(0, row(10), value, "Last Session:                %s",
           platform::local_time_text(s.last_session).c_str());
  platform::console_goto(1, r + 13);
}

}  // namespace textui
