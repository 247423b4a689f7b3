// The check of a DRV file's bytes: what a driver file holds, each way a
// file is refused, and every cut of a valid file.
#include "display/driver_file.h"

#include <gtest/gtest.h>

#include <random>

#include "driver_support.h"

namespace {

using display::DriverFile;
using display::DriverFileError;
using display::parse_driver_file;

// Runs parse_driver_file over byte vectors made by encoding the probe layout and then editing,
// cutting or randomly damaging a copy. The tests go through one helper that returns the verdict
// and fills a DriverFile when the caller passes one; otherwise the parser gets a null pointer. The
// texts in a DriverFile are views into the input, so the vector has to outlive it. The fixed
// offsets used here follow the encoded layout and must change with it.
DriverFileError check(const std::vector<uint8_t>& bytes, DriverFile* out = nullptr) {
  return parse_driver_file(bytes.data(), bytes.size(), out);
}

TEST(DriverFile, AValidFileIsDescribed) {
  std::vector<uint8_t> bytes = drvfile::encode_driver_file(driver_test::probe_layout());
  DriverFile f;
  ASSERT_EQ(check(bytes, &f), DriverFileError::none);
  EXPECT_EQ(f.name, "Probe driver");
  EXPECT_EQ(f.versionMajor, 2);
  EXPECT_EQ(f.versionMinor, 5);
  EXPECT_EQ(f.videoSegment, 0xB123);
  EXPECT_EQ(f.sharedObject, "probe.so");
  EXPECT_EQ(f.functions[1], "probe_set_mode");
  EXPECT_EQ(f.functions[13], "probe_shutdown");
  EXPECT_TRUE(f.functions[4].empty()) << "entry 4 is not in the file";
  EXPECT_TRUE(f.functions[7].empty());
  EXPECT_EQ(f.rows[5].width, 384);
  EXPECT_EQ(f.rows[5].height, 288);
  EXPECT_EQ(f.rows[5].bankFactor, 1);
  EXPECT_EQ(f.rows[5].nameOffset, 155u + 5 * 18);
}

// One change to a valid file, and what the check says of it.
struct Change {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture. Each edits in place the
  // bytes it is given.
  void (*apply)(std::vector<uint8_t>& bytes);
  DriverFileError expected;
};

// Stores v low byte first: 3841 is 0x0F01 and becomes 01 0F. There is no bounds check, so at + 1
// must lie inside the vector.
void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Entries start at 9 with four bytes each, offset word before segment word. The name field is 81
// to 112. Six availability bytes start at 125, six widths at 131, six heights at 143, six 18-byte
// row names at 155, and the shared object name at 263. So 9 + 3 * 4 = 21 is entry 3, and 131 + 4
// is the width of row 2.
const Change kChanges[] = {
    {"the ninth signature byte", [](auto& b) { b[8] = '?'; }, DriverFileError::none},
    {"the eighth signature byte", [](auto& b) { b[7] = 'r'; }, DriverFileError::signature},
    {"entry 1 zero", [](auto& b) { set16(b, 9 + 4, 0), set16(b, 9 + 6, 0); },
     DriverFileError::no_set_mode},
    {"entry 1 with a segment word only", [](auto& b) { set16(b, 9 + 4, 0), set16(b, 9 + 6, 1); },
     DriverFileError::entry},
    {"an entry beyond the end", [](auto& b) { set16(b, 9 + 3 * 4, 0xFFF0); },
     DriverFileError::entry},
    {"an entry at the last byte", [](auto& b) { set16(b, 9 + 3 * 4, uint16_t(b.size() - 1)); },
     DriverFileError::entry},
    {"an entry naming no C function", [](auto& b) { set16(b, 9 + 3 * 4, 155); },
     DriverFileError::entry},
    {"entries 8 to 11 are never read", [](auto& b) { set16(b, 9 + 8 * 4, 0xFFFF); },
     DriverFileError::none},
    {"a name of 31 characters",
     [](auto& b) { std::fill(b.begin() + 81, b.begin() + 112, 'N'), b[112] = 0; },
     DriverFileError::none},
    {"a name of 32 characters", [](auto& b) { std::fill(b.begin() + 81, b.begin() + 113, 'N'); },
     DriverFileError::name},
    {"a row name of 18 characters",
     [](auto& b) { std::fill(b.begin() + 155 + 18, b.begin() + 155 + 36, 'R'); },
     DriverFileError::row_name},
    {"an available row 3841 wide", [](auto& b) { set16(b, 131 + 4, 3841); },
     DriverFileError::row_size},
    {"an available row 0 high", [](auto& b) { set16(b, 143 + 2, 0); }, DriverFileError::row_size},
    {"an available row of negative width", [](auto& b) { set16(b, 131, 0x8000); },
     DriverFileError::row_size},
    {"an unavailable row of any size", [](auto& b) { b[125 + 1] = 0, set16(b, 131 + 2, 0x8000); },
     DriverFileError::none},
    {"no shared object name", [](auto& b) { b[263] = 0; }, DriverFileError::shared_object},
    {"a shared object name with a slash", [](auto& b) { b[263 + 2] = '/'; },
     DriverFileError::shared_object},
    {"a shared object name with a backslash", [](auto& b) { b[263 + 2] = '\\'; },
     DriverFileError::shared_object},
    {"a shared object named ..", [](auto& b) { b[263] = '.', b[264] = '.', b[265] = 0; },
     DriverFileError::shared_object},
};

TEST(DriverFile, EachChangeGivesItsAnswer) {
  const std::vector<uint8_t> valid = drvfile::encode_driver_file(driver_test::probe_layout());
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each change, so that the changes do not add up.
    std::vector<uint8_t> bytes = valid;
    c.apply(bytes);
    EXPECT_EQ(check(bytes), c.expected);
  }
}

TEST(DriverFile, EveryCutOfAValidFileIsRefused) {
  const std::vector<uint8_t> valid = drvfile::encode_driver_file(driver_test::probe_layout());
  for (size_t n = 0; n < valid.size(); ++n) {
    std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<long>(n));
    DriverFileError e = check(cut);
    EXPECT_NE(e, DriverFileError::none) << n;
    if (n < 8) {
      // Eight bytes are enough for the signature comparison, so the answer changes at n = 8. From
      // 263 on, where the shared object name starts, any refusal will do.
      EXPECT_EQ(e, DriverFileError::signature) << n;
    } else if (n < 263) {
      EXPECT_EQ(e, DriverFileError::too_short) << n;
    }
  }
}

// Whatever the bytes, every text the check hands back lies inside them.
TEST(DriverFile, DamagedFilesNeverPointOutsideTheirBytes) {
  const std::vector<uint8_t> valid = drvfile::encode_driver_file(driver_test::probe_layout());
  std::mt19937 random(14);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes = valid;
    // Lengths run from 263, the end of the fixed tables, to valid.size() + 39. Bytes gained by
    // growing are zero.
    bytes.resize(263 + random() % (valid.size() - 263 + 40));
    for (int k = 0, n = 1 + static_cast<int>(random() % 12); k < n; ++k)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    DriverFile f;
    if (check(bytes, &f) != DriverFileError::none) continue;
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    const char* end = begin + bytes.size();
    auto inside = [&](std::string_view s) {
      // Strictly below end, so that the byte after the text, where its terminator belongs, is in
      // the file too.
      return s.data() >= begin && s.data() + s.size() < end;
    };
    EXPECT_TRUE(inside(f.name));
    EXPECT_TRUE(inside(f.sharedObject));
    for (std::string_view fn : f.functions) {
      if (!fn.empty()) {
        EXPECT_TRUE(inside(fn));
      }
    }
    // A row name field takes 18 bytes, so its last byte is at nameOffset + 17.
    for (const auto& row : f.rows) EXPECT_LT(row.nameOffset + 17, bytes.size());
  }
}

}  // namespace
