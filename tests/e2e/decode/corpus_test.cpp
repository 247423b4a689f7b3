// The shared corpora through skimmo-decode: every good GIF gives exactly the
// reference indices and palette, every in-scope BMP its reference picture
// (24 bits after the grey rule), and every bad file ends with a read status.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "decode_run.h"
#include "support/temp_dir.h"

namespace {

using namespace decode_e2e;

// Runs the decoder on files from the shared corpora, each into a temporary directory, and compares
// the images and status it hands back with reference data. GIFs are checked as raw indices, as
// palettes, or as RGB; for the giflib renderings the separate images are first painted onto one
// screen. The bmpsuite tests take their cases from a table that says which files are in scope and
// which pictures may match, and the comparison applies the grey rule to 24-bit sources. Damaged
// files are held to an exact status where one is listed, and otherwise at least to a status from 0
// to 10. Each test first skips itself when the corpora are not there.
bool is_read_status(int exit_status) {
  return exit_status >= 0 && exit_status <= 10;
}

// The rendering of giflib's references: the screen in the background index,
// every image painted at its place, all through the last image's palette.
std::vector<uint8_t> composite(const std::string& gif, const DecodeRun& run) {
  std::string bytes = read_file(gif);
  // A file that does not begin with GIF is taken to have 128 bytes in front of its signature, as
  // in the derived-hdr128 set. All header offsets below count from the signature.
  size_t at = bytes.compare(0, 3, "GIF") == 0 ? 0 : 128;
  auto u16 = [&](size_t i) {
    // The low byte comes first: 0x40 0x01 is 64 + 256 = 320. The cast to uint8_t keeps a char
    // above 127 from turning negative.
    return int(uint8_t(bytes[at + i])) | int(uint8_t(bytes[at + i + 1])) << 8;
  };
  const int width = u16(6), height = u16(8);
  // In a GIF header, width and height stand at offsets 6 and 8 and the background index at 11. The
  // screen starts out filled with that index.
  std::vector<uint8_t> screen(size_t(width) * size_t(height), uint8_t(bytes[at + 11]));
  // Later images overwrite earlier ones, with no regard to transparency, and pixels beyond the
  // right or bottom edge of the screen are dropped.
  for (const DecodedImage& image : run.images)
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.left + x < width && image.top + y < height)
          screen[size_t(image.top + y) * size_t(width) + size_t(image.left + x)] =
              image.png.indices[size_t(y) * size_t(image.width) + size_t(x)];
  std::vector<uint8_t> rgb;
  // There must be at least one image, which the caller asserts. The colours are looked up only
  // after all painting, so earlier images also take the last palette.
  const std::vector<uint8_t>& palette = run.images.back().png.palette;
  for (uint8_t index : screen)
    rgb.insert(rgb.end(), &palette[size_t(index) * 3], &palette[size_t(index) * 3 + 3]);
  return rgb;
}

TEST(GifCorpus, GiflibPicturesMatchTheirRenderings) {
  SKIP_WITHOUT_CORPUS();
  for (const char* dir : {"giflib/pic/", "giflib/derived-hdr128/"}) {
    for (const char* name : {"fire", "gifgrid", "porsche", "solid2", "treescap",
                             "treescap-interlaced", "welcome2", "x-trans", "porsche-junkheader"}) {
      // The junk-header picture is looked for only in the derived set.
      if (std::string(dir) == "giflib/pic/" && std::string(name) == "porsche-junkheader") continue;
      SCOPED_TRACE(std::string(dir) + name);
      skimmo_test::TempDir out;
      std::string gif = corpus(std::string(dir) + name + ".gif");
      DecodeRun run = run_decode(gif, out.path());
      ASSERT_EQ(run.status, 0) << run.out;
      ASSERT_FALSE(run.images.empty());
      // It has no rendering of its own and must come out the same as porsche.
      std::string base = std::string(name) == "porsche-junkheader" ? "porsche" : name;
      std::string reference = read_file(corpus("giflib/tests/" + base + ".rgb"));
      std::vector<uint8_t> mine = composite(gif, run);
      // With both ends given, std::equal also fails on different lengths. The lambda compares as
      // unsigned bytes, since a char may be signed.
      EXPECT_TRUE(std::equal(mine.begin(), mine.end(), reference.begin(), reference.end(),
                             [](uint8_t a, char b) { return a == uint8_t(b); }));
    }
  }
}

TEST(GifCorpus, GiflibDamagedFilesEndWithTheirStatus) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    int status;
    size_t images;  // images handed to the viewer
  };
  // A wrong signature ends the read with 2, but a wrong version or an absent trailer is accepted
  // with 0. A file cut inside its data ends with 6 and still hands over images: one for porsche,
  // 16 for fire.
  const Case cases[] = {
      {"giflib/derived-bad/porsche-truncated-3000.gif", 6, 1},
      {"giflib/derived-bad/fire-truncated-10000.gif", 6, 16},
      {"giflib/derived-bad/treescap-bad-signature.gif", 2, 0},
      {"giflib/derived-bad/treescap-bad-version.gif", 0, 1},
      {"giflib/derived-bad/treescap-header-only.gif", 3, 0},
      {"giflib/derived-bad/treescap-no-trailer.gif", 0, 1},
      {"giflib/derived-hdr128/porsche-junkheader.gif", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(corpus(c.file), out.path());
    EXPECT_EQ(run.exit_status, c.status) << run.out;
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.images.size(), c.images);
  }
}

TEST(GifCorpus, WuffsPicturesMatchTheirReferences) {
  SKIP_WITHOUT_CORPUS();
  const std::string data = "wuffs-testdata/test/data/";
  // Only these pictures are renderings of their GIF; the PNGs of hat,
  // hibiscus and hippopotamus are the pictures the GIFs were quantized from.
  for (const char* name : {"bricks-dither", "bricks-gray", "bricks-nodither", "pjw-thumbnail"}) {
    SCOPED_TRACE(name);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(corpus(data + name + ".gif"), out.path());
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(run.images.size(), 1u);
    Png reference;
    ASSERT_TRUE(read_png(corpus(data + name + ".png"), &reference));
    const Png& mine = run.images[0].png;
    // The sizes are compared first, since equal RGB bytes alone could belong to a picture of
    // another shape.
    ASSERT_EQ(mine.width, reference.width);
    ASSERT_EQ(mine.height, reference.height);
    EXPECT_TRUE(mine.rgb == reference.rgb);
  }
}

TEST(GifCorpus, WuffsIndicesAndPalettesMatchExactly) {
  SKIP_WITHOUT_CORPUS();
  const std::string data = corpus("wuffs-testdata/test/data/");
  for (const char* name : {"bricks-dither", "bricks-gray", "bricks-nodither"}) {
    SCOPED_TRACE(name);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(data + name + ".gif", out.path());
    ASSERT_EQ(run.images.size(), 1u);
    // The reference has one byte for each pixel, in the order of the decoded indices, and the
    // lengths must agree too.
    std::string indices = read_file(data + name + ".indexes");
    const Png& mine = run.images[0].png;
    EXPECT_TRUE(std::equal(mine.indices.begin(), mine.indices.end(), indices.begin(), indices.end(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
    std::string bgra = read_file(data + name + ".palette");
    // The reference has four bytes an entry, in the order blue, green, red, alpha; the decoded
    // palette has three, red first. For entry 2, bytes 10, 9 and 8 are compared with palette bytes
    // 6, 7 and 8. Alpha is ignored.
    for (size_t i = 0; i < bgra.size() / 4; ++i) {
      ASSERT_EQ(mine.palette[i * 3], uint8_t(bgra[i * 4 + 2])) << "entry " << i;
      ASSERT_EQ(mine.palette[i * 3 + 1], uint8_t(bgra[i * 4 + 1])) << "entry " << i;
      ASSERT_EQ(mine.palette[i * 3 + 2], uint8_t(bgra[i * 4])) << "entry " << i;
    }
  }
  // Each of muybridge's 15 frames has its own reference.
  skimmo_test::TempDir out;
  DecodeRun run = run_decode(data + "muybridge.gif", out.path());
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.images.size(), 15u);
  for (size_t frame = 0; frame < 15; ++frame) {
    char name[64];
    // The number is padded to three digits, so the names run from muybridge-frame-000 to
    // muybridge-frame-014.
    std::snprintf(name, sizeof name, "muybridge-frame-%03zu.indexes", frame);
    std::string indices = read_file(data + name);
    const Png& mine = run.images[frame].png;
    EXPECT_TRUE(std::equal(mine.indices.begin(), mine.indices.end(), indices.begin(), indices.end(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }))
        << "frame " << frame;
  }
}

TEST(GifCorpus, WuffsEdgeCasesAndBadFilesEndWithAStatus) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    int status;
    int images;  // -1: any number
  };
  // Too few pixels still give an image and status 0, and so does surplus data that is valid LZW;
  // surplus data that is bad LZW ends with 7 and no image. A file without frames is no error:
  // status 0 and no images.
  const Case cases[] = {
      {"artificial-gif/background-color.gif", 0, 2},
      {"artificial-gif/empty-palette.gif", 0, 2},
      {"artificial-gif/frame-out-of-bounds.gif", 0, 4},
      {"artificial-gif/metadata-empty.gif", 0, 1},
      {"artificial-gif/metadata-full.gif", 0, 1},
      {"artificial-gif/multiple-graphic-controls.gif", 0, 1},
      {"artificial-gif/multiple-loop-counts.gif", 0, -1},
      {"artificial-gif/no-frames.gif", 0, 0},
      {"artificial-gif/pixel-data-none.gif", 0, 1},
      {"artificial-gif/pixel-data-not-enough.gif", 0, 1},
      {"artificial-gif/pixel-data-too-much-bad-lzw.gif", 7, 0},
      {"artificial-gif/pixel-data-too-much-good-lzw.gif", 0, 1},
      {"artificial-gif/small-frame-interlaced.gif", 0, 1},
      {"artificial-gif/transparent-index.gif", 0, 2},
      {"artificial-gif/zero-width-frame.gif", 0, 1},
      {"hippopotamus.interlaced.truncated.gif", 6, 1},
      {"animated-red-blue.gif", 0, 4},
      {"gifplayer-muybridge.gif", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    skimmo_test::TempDir out;
    DecodeRun run =
        run_decode(corpus(std::string("wuffs-testdata/test/data/") + c.file), out.path());
    EXPECT_EQ(run.exit_status, c.status) << run.out;
    EXPECT_EQ(run.status, c.status);
    // For a case with -1 only the status is checked.
    if (c.images >= 0) {
      EXPECT_EQ(int(run.images.size()), c.images);
    }
  }
  // The cut file keeps the rows it has: its size is sane and its top rows
  // are those of the whole file.
  skimmo_test::TempDir a, b;
  DecodeRun cut = run_decode(
      corpus("wuffs-testdata/test/data/hippopotamus.interlaced.truncated.gif"), a.path());
  DecodeRun whole =
      run_decode(corpus("wuffs-testdata/test/data/hippopotamus.interlaced.gif"), b.path());
  ASSERT_EQ(cut.images.size(), 1u);
  // The full size is reported although rows are lacking. A width of 36 also makes the first 36
  // indices exactly row 0, which the comparison below relies on.
  EXPECT_EQ(cut.images[0].width, 36);
  EXPECT_EQ(cut.images[0].height, 28);
  // Row 0 belongs to the first interlace pass, which the cut file holds whole.
  EXPECT_TRUE(std::equal(cut.images[0].png.indices.begin(), cut.images[0].png.indices.begin() + 36,
                         whole.images[0].png.indices.begin()));
}

// One row of bmpsuite's reference-map.tsv.
struct BmpCase {
  // The references are one string of PNG names separated by commas; shows_any takes it apart.
  std::string file, category, references;
  int bits = 0;
  std::string compression;
  bool in_scope = false;
};

std::vector<BmpCase> bmpsuite_cases() {
  std::vector<BmpCase> cases;
  std::istringstream lines(read_file(corpus("bmpsuite/reference-map.tsv")));
  std::string line;
  // The first line holds the column titles and is read only to be dropped.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '\t')) cells.push_back(cell);
    // Cells up to index 8 are used, so a shorter row is left out. A final tab yields no further
    // cell, so a row that ends with an empty ninth cell counts as eight.
    if (cells.size() < 9) continue;
    BmpCase c;
    c.file = cells[0];
    c.category = cells[1];
    // A cell that does not begin with a number gives 0, which matches none of the bit counts
    // tested for.
    c.bits = std::atoi(cells[5].c_str());
    c.compression = cells[6];
    c.in_scope = cells[7] == "yes";
    c.references = cells[8];
    cases.push_back(c);
  }
  return cases;
}

// True when the decoded image shows the reference picture: the palette
// colours of a paletted BMP, the grey rule of a 24-bit one.
bool shows(const Png& mine, const Png& reference, int bits) {
  // This must come first: the loop runs over the bytes of mine and reads the reference at the same
  // offsets.
  if (mine.width != reference.width || mine.height != reference.height) return false;
  for (size_t i = 0; i < mine.rgb.size(); i += 3) {
    const uint8_t* r = &reference.rgb[i];
    // The decoder shows a 24-bit bitmap in grey, so the reference colour goes through the same
    // rule and all three channels must equal the result. Other depths must match the colour byte
    // for byte.
    if (bits == 24) {
      uint8_t g = grey(r[0], r[1], r[2]);
      if (mine.rgb[i] != g || mine.rgb[i + 1] != g || mine.rgb[i + 2] != g) return false;
    } else if (std::memcmp(&mine.rgb[i], r, 3) != 0) {
      return false;
    }
  }
  return true;
}

bool shows_any(const Png& mine, const std::string& references, int bits) {
  std::istringstream list(references);
  std::string name;
  // One matching picture is enough. A PNG that cannot be read counts as no match and the search
  // goes on; an empty list gives false.
  while (std::getline(list, name, ',')) {
    Png reference;
    if (read_png(corpus("bmpsuite/" + name), &reference) && shows(mine, reference, bits))
      return true;
  }
  return false;
}

TEST(BmpCorpus, EveryInScopeBitmapShowsItsReference) {
  SKIP_WITHOUT_CORPUS();
  int checked = 0;
  for (const BmpCase& c : bmpsuite_cases()) {
    // Damaged files are left to BadBitmapsEndWithAStatus, even if the table marks them as in
    // scope.
    if (!c.in_scope || c.category == "bad") continue;
    // Its red and green are swapped back only by its embedded colour profile.
    if (c.file == "q/rgb24prof2.bmp") continue;
    SCOPED_TRACE(c.file);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(corpus("bmpsuite/" + c.file), out.path());
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(run.images.size(), 1u);
    EXPECT_TRUE(shows_any(run.images[0].png, c.references, c.bits));
    ++checked;
  }
  // Keeps the test from passing on nothing: if the table gave no cases, the loop would check no
  // file and report no failure.
  EXPECT_GE(checked, 20);
}

TEST(BmpCorpus, BitmapsBeyondTheBasicScope) {
  SKIP_WITHOUT_CORPUS();
  // Top-down and OS/2 bitmaps are shown; compressed ones are no standard
  // type; bit counts without a converter run out of memory at the first row.
  for (const BmpCase& c : bmpsuite_cases()) {
    if (c.in_scope || c.category == "bad" || c.category == "related-format") continue;
    SCOPED_TRACE(c.file);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(corpus("bmpsuite/" + c.file), out.path());
    ASSERT_TRUE(is_read_status(run.exit_status)) << run.out;
    bool uncompressed = c.compression == "BI_RGB";
    // An uncompressed bitmap of 16 or 32 bits is not readable and must end with 4. One with
    // another compression must end with 2, whatever its bit count.
    bool readable = uncompressed && (c.bits == 1 || c.bits == 4 || c.bits == 8 || c.bits == 24);
    if (readable) {
      ASSERT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(shows_any(run.images[0].png, c.references, c.bits));
    } else if (!uncompressed) {
      EXPECT_EQ(run.status, 2);
    } else {
      EXPECT_EQ(run.status, 4);
    }
  }
}

TEST(BmpCorpus, BadBitmapsEndWithAStatus) {
  SKIP_WITHOUT_CORPUS();
  // Only these files have their exact status pinned; for the others any read status will do.
  const std::map<std::string, int> expected = {
      {"b/badwidth.bmp", 4}, {"b/reallybig.bmp", 4},  {"b/shortfile.bmp", 3},
      {"b/badrle.bmp", 2},   {"b/rletopdown.bmp", 2}, {"b/badheadersize.bmp", 2},
  };
  for (const BmpCase& c : bmpsuite_cases()) {
    if (c.category != "bad" && c.category != "related-format") continue;
    SCOPED_TRACE(c.file);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(corpus("bmpsuite/" + c.file), out.path());
    EXPECT_TRUE(is_read_status(run.exit_status)) << run.out;
    auto it = expected.find(c.file);
    if (it != expected.end()) {
      EXPECT_EQ(run.status, it->second);
    }
  }
}

TEST(BmpCorpus, OtherSetsTwentyFourBitBitmaps) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* bmp;
    const char* png;
  };
  const Case cases[] = {
      {"wuffs-testdata/test/data/bricks-color.bmp", "wuffs-testdata/test/data/bricks-color.png"},
      {"wuffs-testdata/test/data/hat.bmp", "wuffs-testdata/test/data/hat.png"},
      {"wuffs-testdata/test/data/hibiscus.regular.bmp",
       "wuffs-testdata/test/data/hibiscus.regular.png"},
      {"wuffs-testdata/test/data/pjw-thumbnail.bmp", "wuffs-testdata/test/data/pjw-thumbnail.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bmp);
    skimmo_test::TempDir out;
    DecodeRun run = run_decode(corpus(c.bmp), out.path());
    ASSERT_EQ(run.status, 0) << run.out;
    Png reference;
    ASSERT_TRUE(read_png(corpus(c.png), &reference));
    // No table gives the depth here, so it is read off the result: 256 colours with a red value of
    // 1 in palette entry 1 (byte 3) are taken for the grey ramp of a 24-bit bitmap. The 1 stands
    // for any other depth and makes shows compare plain colours.
    int bits = run.images[0].colours == 256 && run.images[0].png.palette[3] == 1 ? 24 : 1;
    EXPECT_TRUE(shows(run.images[0].png, reference, bits));
  }
  // RLE-compressed bitmaps are not read.
  skimmo_test::TempDir out;
  EXPECT_EQ(run_decode(corpus("wuffs-testdata/test/data/bricks-dither.bmp"), out.path()).status, 2);
}

}  // namespace
