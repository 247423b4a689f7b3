// The shared corpora's PNG files through skimmo-decode: every file ends
// with a read status, and every palette or grey file of up to 8 bits
// without transparency gives libpng's own picture exactly.
#include <gtest/gtest.h>

#include "decode_run.h"
#include "support/temp_dir.h"

namespace {

using namespace decode_e2e;

// The file's colour type and bit depth from its header, and whether it has
// a transparency chunk; false when it has no header.
bool header(const std::string& bytes, int* type, int* depth, bool* transparency) {
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return false;
  *depth = uint8_t(bytes[24]);
  *type = uint8_t(bytes[25]);
  *transparency = bytes.find("tRNS") != std::string::npos;
  return true;
}

TEST(PngCorpus, EveryFileEndsWithAStatusAndPaletteFilesAreExact) {
  SKIP_WITHOUT_CORPUS();
  int exact = 0, read = 0;
  for (const char* dir :
       {"bmpsuite/html", "libjpeg-turbo-testimages/testimages", "wuffs-testdata/test/data"}) {
    for (const std::string& name : list_dir(corpus(dir), ".png")) {
      const std::string path = corpus(std::string(dir) + "/" + name);
      SCOPED_TRACE(path);
      skimmo_test::TempDir out;
      DecodeRun run = run_decode(path, out.path());
      ASSERT_TRUE(run.exit_status >= 0 && run.exit_status <= 10) << run.out;
      if (run.status != 0) continue;
      ++read;
      ASSERT_EQ(run.images.size(), 1u);
      int type = 0, depth = 0;
      bool transparency = false;
      if (!header(read_file(path), &type, &depth, &transparency)) continue;
      if ((type != 0 && type != 3) || depth > 8 || transparency) continue;
      Png reference;
      ASSERT_TRUE(read_png(path, &reference));
      const Png& shown = run.images[0].png;
      ASSERT_EQ(shown.width, reference.width);
      ASSERT_EQ(shown.height, reference.height);
      EXPECT_TRUE(shown.rgb == reference.rgb);
      ++exact;
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(exact, 0);
  std::printf("%d corpus PNG files read, %d of them compared exactly\n", read, exact);
}

}  // namespace
