// Damaged HEIC, AVIF and JPEG XL files shown by the real program on the
// headless host: the decoding libraries' complaints about them (which their
// own decode prints on standard error) stay off the program's standard
// error, and the menu follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/gif_writer.h"
#include "support/heif_writer.h"
#include "support/jxl_writer.h"
#include "support/png_webp_writer.h"
#include "support/runner.h"
#include "support/standard_error.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using testsupport::Bytes;

using testsupport::standard_error_of;

// Up to `wanted` copies of `file`, each with one byte changed from `from`
// on, whose decode by the library's own decoder prints something.
std::vector<Bytes> files_the_library_complains_of(const Bytes& file, size_t from,
                                                  const std::function<void(const Bytes&)>& decode,
                                                  size_t wanted) {
  std::vector<Bytes> found;
  for (size_t at = from; at < file.size() && found.size() < wanted; ++at) {
    Bytes bad = file;
    bad[at] = uint8_t(bad[at] ^ 0x5A);
    if (!standard_error_of([&] { decode(bad); }).empty()) found.push_back(std::move(bad));
  }
  return found;
}

TEST(LibraryMessagesE2e, DamagedPicturesLeaveStandardErrorToTheProgram) {
  const Bytes heic = testsupport::small_heif(false);
  const Bytes avif = testsupport::small_heif(true);
  const Bytes jxl_file = testsupport::small_jxl();
  ASSERT_FALSE(heic.empty() || avif.empty() || jxl_file.empty());
  const auto heif_decode = [](const Bytes& b) { testsupport::decode_heif_rgb(b); };
  const auto jxl_decode = [](const Bytes& b) { testsupport::decode_jxl_rgb(b); };
  // The coded picture of a HEIF file begins inside its mdat box.
  const auto coded = [](const Bytes& file) {
    static const char kMdat[] = "mdat";
    return size_t(std::search(file.begin(), file.end(), kMdat, kMdat + 4) - file.begin()) + 4;
  };
  struct Case {
    const char* name;
    std::vector<Bytes> files;
  };
  Case cases[] = {
      {"bad.avif", files_the_library_complains_of(avif, coded(avif), heif_decode, 2)},
      {"bad.jxl", files_the_library_complains_of(jxl_file, jxl_file.size() / 3, jxl_decode, 2)},
      // A damaged HEIC: its decoder says nothing today; it must stay so.
      {"bad.heic", {}},
  };
  Bytes heic_bad = heic;
  heic_bad[coded(heic) + 8] ^= 0x5A;
  cases[2].files.push_back(heic_bad);
  Bytes jxl_cut(jxl_file.begin(), jxl_file.begin() + long(jxl_file.size() / 2));
  cases[1].files.push_back(jxl_cut);
  // The program's own messages on standard error, as a run of an undamaged
  // picture gives them: each run has a fresh home with a configuration file.
  const auto run = [](const std::string& name, const Bytes& file) {
    skimmo_test::TempDir dir, home;
    dir.write(name, std::string(file.begin(), file.end()));
    home.write("SKIMMO.CFG", "MAIN_TEXT (char) 0x07\n");
    RunOptions o;
    o.args = {dir.file(name)};
    o.cwd = dir.path();
    o.home = home.path();
    o.input = "Esc Esc Esc";
    return skimmo_test::run_skimmo(o);
  };
  const RunResult good = run("good.avif", avif);
  ASSERT_EQ(good.status, 0) << good.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.files.empty()) << "the library no longer complains of these damages";
    for (const Bytes& file : c.files) {
      const RunResult r = run(c.name, file);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, good.err);
      bool menu = false;
      for (const skimmo_test::Dump& d : r.dumps)
        menu |= !d.graphics && d.text.find("File Count:") != std::string::npos;
      EXPECT_TRUE(menu) << "the menu follows";
    }
  }
}

}  // namespace
