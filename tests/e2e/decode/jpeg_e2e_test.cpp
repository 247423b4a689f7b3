// JPEG files in the real program and through skimmo-decode: Enter on a .jpg
// shows the library's quantized image, Alt-Q switches to two-pass
// quantization, a file that is not a JPEG gives an empty screen and no
// read-status screen, and the corpus's JPEG files (good, cut short and
// hostile) end as they should, without a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "decode_run.h"
#include "support/jpeg_codec.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::Dump;
using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using testsupport::Bytes;
using testsupport::JpegDecode;

Bytes file_bytes(const std::string& path) {
  std::string s = decode_e2e::read_file(path);
  return Bytes(s.begin(), s.end());
}

// A DAC component as the dump shows it: 6 bits, widened again.
uint8_t through_dac(uint8_t v) {
  v = uint8_t(v >> 2);
  return uint8_t(v << 2 | v >> 4);
}

// True when the dump holds the decoded image somewhere, index for index,
// with its colours in the DAC.
bool screen_shows(const skimmo_test::Png& screen, const JpegDecode& ref) {
  for (int i = 0; i < ref.colours; ++i)
    for (int k = 0; k < 3; ++k)
      if (screen.palette[size_t(i) * 3 + size_t(k)] !=
          through_dac(ref.palette[size_t(i) * 3 + size_t(k)]))
        return false;
  for (int y = 0; y + ref.height <= screen.height; ++y)
    for (int x = 0; x + ref.width <= screen.width; ++x) {
      bool all = true;
      for (int r = 0; r < ref.height && all; ++r)
        all = std::equal(ref.indices.begin() + long(r) * ref.width,
                         ref.indices.begin() + long(r + 1) * ref.width,
                         screen.indices.begin() + long(y + r) * screen.width + x);
      if (all) return true;
    }
  return false;
}

class JpegE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::JpegImage image = testsupport::test_picture(64, 48, 3);
    jpeg = testsupport::encode_jpeg(image);
    dir.write("a.jpg", std::string(jpeg.begin(), jpeg.end()));
    dir.write("b.jpg", "This is a text file, not a picture.\n");
  }
  RunResult run(const std::string& input) {
    RunOptions o;
    o.input = input;
    o.cwd = dir.path();
    return skimmo_test::run_skimmo(o);
  }
  static std::vector<const Dump*> graphics(const RunResult& r) {
    std::vector<const Dump*> found;
    for (const Dump& d : r.dumps)
      if (d.graphics) found.push_back(&d);
    return found;
  }
  static bool menu_after(const RunResult& r, const Dump* d, const std::string& name) {
    for (const Dump* p = d + 1; p < r.dumps.data() + r.dumps.size(); ++p)
      if (!p->graphics && p->text.find(name) != std::string::npos) return true;
    return false;
  }
  static bool any_status_screen(const RunResult& r) {
    for (const Dump& d : r.dumps)
      if (!d.graphics && d.text.find("Image Read Status:") != std::string::npos) return true;
    return false;
  }
  skimmo_test::TempDir dir;
  Bytes jpeg;
};

TEST_F(JpegE2e, EnterShowsTheImageAndAltQSwitchesToTwoPasses) {
  // The picture, then Alt-Q and the same picture again.
  RunResult r = run("Down Enter Esc Alt-Q Enter Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<const Dump*> shown = graphics(r);
  ASSERT_EQ(shown.size(), 2u);
  const JpegDecode one_pass = testsupport::decode_jpeg_quantized(jpeg, false);
  const JpegDecode two_pass = testsupport::decode_jpeg_quantized(jpeg, true);
  ASSERT_TRUE(one_pass.ok && two_pass.ok);
  ASSERT_FALSE(one_pass.palette == two_pass.palette);
  skimmo_test::Png first, second;
  ASSERT_TRUE(skimmo_test::read_png(shown[0]->png, &first));
  ASSERT_TRUE(skimmo_test::read_png(shown[1]->png, &second));
  // Not a blank screen: the library's one-pass image, then its two-pass one.
  EXPECT_GT(std::set<uint8_t>(first.indices.begin(), first.indices.end()).size(), 20u);
  EXPECT_TRUE(screen_shows(first, one_pass));
  EXPECT_FALSE(screen_shows(first, two_pass));
  EXPECT_TRUE(screen_shows(second, two_pass));
  EXPECT_TRUE(menu_after(r, shown[0], "a.jpg"));
  EXPECT_TRUE(menu_after(r, shown[1], "a.jpg"));
  EXPECT_FALSE(any_status_screen(r));
  EXPECT_EQ(r.err.find("JPEG"), std::string::npos) << r.err;
}

TEST_F(JpegE2e, NotAJpegOfNoKnownKindShowsTheReadStatusThenTheMenu) {
  // No empty frame: the bytes are no kind's, so no reader takes the file.
  RunResult r = run("Down Down Enter Esc Esc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(graphics(r).empty());
  const Dump* status = nullptr;
  for (const Dump& d : r.dumps)
    if (!d.graphics && d.text.find("Image Read Status:") != std::string::npos) status = &d;
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->text.find("File is not of standard type"), std::string::npos) << status->text;
  EXPECT_NE(status->text.find("b.jpg"), std::string::npos) << status->text;
  EXPECT_TRUE(menu_after(r, status, "b.jpg"));
}

// skimmo-decode on one corpus file: the status, the image handed to the
// viewer, the library's message, and for a file the library decodes, the
// very indices and palette of its own decode. A timeout makes a hang a
// failure; under the sanitizers any report ends the run with another status.
void expect_decode(const std::string& file, int exit_status, int height,
                   const std::string& message) {
  SCOPED_TRACE(file);
  skimmo_test::TempDir out;
  const std::string path = decode_e2e::corpus(file);
  decode_e2e::DecodeRun run = decode_e2e::run_decode(path, out.path(), "timeout 120");
  EXPECT_EQ(run.exit_status, exit_status) << run.out;
  if (!message.empty()) {
    EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
  }
  if (height < 0) {
    EXPECT_TRUE(run.images.empty());
    return;
  }
  ASSERT_EQ(run.images.size(), 1u) << run.out;
  const decode_e2e::DecodedImage& image = run.images[0];
  EXPECT_EQ(image.height, height);
  EXPECT_EQ(image.colours, 256);
  EXPECT_FALSE(image.global);
  if (exit_status != 0) return;
  const JpegDecode ref = testsupport::decode_jpeg_quantized(file_bytes(path), false);
  ASSERT_TRUE(ref.ok) << ref.error;
  ASSERT_EQ(image.png.width, ref.width);
  ASSERT_EQ(image.png.height, ref.height);
  EXPECT_TRUE(image.png.indices == ref.indices);
  EXPECT_TRUE(image.png.palette == ref.palette);
}

TEST(JpegCorpus, LibjpegTurboFilesGoodAndBad) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    int exit_status;      // 0, 4, or 20 for a library error
    int height;           // of the image shown; -1 for none
    const char* message;  // part of the output, or ""
  };
  const Case cases[] = {
      {"testimages/testorig.jpg", 0, 149, ""},
      {"testimages/testimgint.jpg", 0, 149, ""},
      {"testimages/testimgari.jpg", 0, 149, ""},
      {"testimages/monkey12.jpg", 20, 0, "Unsupported JPEG data precision 12"},
      {"derived/testorig-progressive.jpg", 0, 149, ""},
      {"derived/testorig-optimize.jpg", 0, 149, ""},
      {"derived/testorig-restart1.jpg", 0, 149, ""},
      {"derived/testorig-grayscale.jpg", 0, 149, ""},
      {"derived/testorig-grayscale-progressive.jpg", 0, 149, ""},
      {"derived/bad-marker-after-soi.jpg", 0, 149, "18 extraneous bytes before marker 0xdb"},
      {"derived/testorig-truncated-3000.jpg", 0, 149, "Premature end of JPEG file"},
      {"derived/testorig-progressive-truncated-3000.jpg", 0, 149, "Premature end of JPEG file"},
      {"derived/empty.jpg", 20, 0, "Empty input file"},
      {"derived/soi-only.jpg", 20, 0, "JPEG datastream contains no image"},
      {"derived/sof-zero-size.jpg", 20, 0, "Empty JPEG image"},
      // A header that claims 65500 x 65500 is refused before decoding.
      {"derived/sof-65500x65500.jpg", 4, -1, "Insufficient Memory"},
      // The library fails after the rows: they are shown.
      {"derived/scan-garbled.jpg", 20, 149, "Unsupported marker type 0x67"},
  };
  for (const Case& c : cases)
    expect_decode(std::string("libjpeg-turbo-testimages/") + c.file, c.exit_status, c.height,
                  c.message);
}

TEST(JpegCorpus, WuffsFilesByTheirDjpegOutcome) {
  SKIP_WITHOUT_CORPUS();
  // expected-djpeg.tsv: file, djpeg exit, outcome, MD5, dimensions, message.
  std::istringstream table(
      decode_e2e::read_file(decode_e2e::corpus("wuffs-testdata/expected-djpeg.tsv")));
  std::string line;
  std::getline(table, line);
  int files = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> field;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) field.push_back(cell);
    ASSERT_GE(field.size(), 5u) << line;
    // Every file of the set decodes, some with a warning.
    ASSERT_TRUE(field[2] == "ok" || field[2] == "decoded-with-warning") << line;
    const int height = std::stoi(field[4].substr(field[4].find('x') + 1));
    expect_decode("wuffs-testdata/" + field[0], 0, height, field.size() > 5 ? field[5] : "");
    ++files;
  }
  EXPECT_GT(files, 30);
}

}  // namespace
