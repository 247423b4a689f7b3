// The HEIF and JPEG XL libraries' complaints about a damaged file: their own
// decode of it prints them on standard error, the readers' read of it leaves
// standard error empty, and what the program writes there afterwards still
// arrives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "decode_fixture.h"
#include "support/heif_writer.h"
#include "support/jxl_writer.h"
#include "support/png_webp_writer.h"
#include "support/standard_error.h"

namespace {

using namespace decode_test;

using testsupport::standard_error_of;

// Copies of `bytes` with one byte changed, at each of `count` places from `from`.
std::vector<Bytes> damaged(const Bytes& bytes, size_t from, size_t count) {
  std::vector<Bytes> out;
  for (size_t at = from; at < std::min(bytes.size(), from + count); ++at) {
    Bytes bad = bytes;
    bad[at] = uint8_t(bad[at] ^ 0x5A);
    out.push_back(std::move(bad));
  }
  return out;
}

// Where the coded picture of a HEIF file begins: just inside its mdat box.
size_t coded_data(const Bytes& file) {
  static const char kMdat[] = "mdat";
  auto at = std::search(file.begin(), file.end(), kMdat, kMdat + 4);
  return at == file.end() ? 0 : size_t(at - file.begin()) + 4;
}

class LibraryMessages : public DecodeTest {
 protected:
  void read(image::ImageKind kind, const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    decode::read_image_source(kind, source, 0);
    // (Finished as a good read: a failure's status screen would wait for a key.)
    decode::finish_image(decode::ReadStatus::ok);
  }
};

TEST_F(LibraryMessages, DamagedPicturesLeaveStandardErrorEmpty) {
  struct Case {
    const char* what;
    image::ImageKind kind;
    std::vector<Bytes> files;
    std::function<void(const Bytes&)> library_decode;
    bool library_speaks;  // the library's own decode of these files prints something
  };
  const Bytes heic = testsupport::small_heif(false);
  const Bytes avif = testsupport::small_heif(true);
  const Bytes jxl_file = testsupport::small_jxl();
  ASSERT_FALSE(heic.empty() || avif.empty() || jxl_file.empty());
  std::vector<Bytes> jxl_files = damaged(jxl_file, jxl_file.size() / 3, 48);
  jxl_files.emplace_back(jxl_file.begin(), jxl_file.begin() + long(jxl_file.size() / 2));
  const auto heif_decode = [](const Bytes& b) { testsupport::decode_heif_rgb(b); };
  const Case cases[] = {
      // The AV1 decoder's logger on a damaged sequence header or frame.
      {"AVIF", image::ImageKind::avif, damaged(avif, coded_data(avif), 48), heif_decode, true},
      {"HEIC", image::ImageKind::heif, damaged(heic, coded_data(heic), 48), heif_decode, false},
      // The JPEG XL decoder's failure trace on damaged and cut files.
      {"JPEG XL", image::ImageKind::jxl, jxl_files,
       [](const Bytes& b) { testsupport::decode_jxl_rgb(b); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string library = standard_error_of([&] {
      for (const Bytes& file : c.files) c.library_decode(file);
    });
    if (c.library_speaks) {
      EXPECT_FALSE(library.empty()) << "the fixture no longer shows the fault";
    }
    const std::string reader = standard_error_of([&] {
      for (const Bytes& file : c.files) read(c.kind, file);
      std::fputs("after the reads\n", stderr);
    });
    EXPECT_EQ(reader, "after the reads\n");
  }
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

}  // namespace
