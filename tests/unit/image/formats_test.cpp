// The image-format table: its kinds and how a file-list entry's flags name
// one, and the desktop entry's MIME types against its rows.

#include "image/formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using image::ImageKind;

// The MIME types of a ";"-separated list.
std::set<std::string> mime_types(std::string_view list) {
  // A set, so neither the order of the types nor a repeated one affects the comparison.
  std::set<std::string> types;
  std::stringstream in{std::string(list)};
  // Two separators in a row give an empty piece, which is skipped: "a;;b" yields a and b.
  for (std::string type; std::getline(in, type, ';');)
    if (!type.empty()) types.insert(type);
  return types;
}

TEST(ImageFormats, TheDesktopEntryOffersExactlyTheTablesMimeTypes) {
  std::ifstream in(std::string(SKIMMO_SOURCE_DIR) + "/data/skimmo.desktop");
  ASSERT_TRUE(in.good());
  std::string line, listed;
  // The 9 is the length of "MimeType=". If several lines match, the last one counts; if none does,
  // the list stays empty.
  while (std::getline(in, line))
    if (line.rfind("MimeType=", 0) == 0) listed = line.substr(9);
  std::set<std::string> expected;
  for (const image::ImageFormat& format : image::kImageFormats)
    for (const std::string& type : mime_types(format.mime)) expected.insert(type);
  // Equality checks both directions: a type missing from the desktop entry fails, and so does one
  // that no row of the table has.
  EXPECT_EQ(mime_types(listed), expected);
}

TEST(ImageFormats, KindOfAnEntrysFlags) {
  struct Case {
    uint32_t flags;
    ImageKind kind;
  };
  // Marks such as 0x20 and 0x40 don't disturb the kind: 0x240 is 0x200 plus 0x40 and stays tiff.
  // Two kind bits together give none, as 0xC00 is 0x400 plus 0x800. An unknown high bit isn't
  // passed over like a mark, so 0x10001 is none although its low bit alone means gif.
  const Case cases[] = {
      {0x01, ImageKind::gif},     {0x02, ImageKind::bmp},
      {0x04, ImageKind::pcx},     {0x08, ImageKind::jpeg},
      {0x80, ImageKind::png},     {0x100, ImageKind::webp},
      {0x200, ImageKind::tiff},   {0x240, ImageKind::tiff},
      {0x400, ImageKind::heif},   {0x800, ImageKind::avif},
      {0x1000, ImageKind::jxl},   {0xC00, ImageKind::none},
      {0x21, ImageKind::gif},     {0x48, ImageKind::jpeg},
      {0x160, ImageKind::webp},  // marks beside it
      {0x00, ImageKind::none},    {0x10, ImageKind::none},
      {0x30, ImageKind::none},  // no kind, a directory
      {0x03, ImageKind::none},    {0x180, ImageKind::none},
      {0x10001, ImageKind::none},  // two bits, or none of the table's
  };
  for (const Case& c : cases) EXPECT_EQ(image::kind_of_flags(c.flags), c.kind) << c.flags;
}

TEST(ImageFormats, EveryKindHasOneRow) {
  for (size_t i = 0; i < image::kFormatCount; ++i) {
    const image::ImageFormat& format = image::kImageFormats[i];
    // Compares addresses, not contents, so a second row with the same kind would fail: the lookup
    // can return only one of them.
    EXPECT_EQ(image::format_of(format.kind), &format);
    EXPECT_EQ(image::format_index(format.kind), i);
    EXPECT_EQ(image::format_index_of_type(static_cast<uint32_t>(format.kind)), i);
    EXPECT_FALSE(image::list_extension(format).empty());
    EXPECT_TRUE(image::has_extension(format, image::list_extension(format)));
  }
  // The kind none has no row, so the lookup gives null and a caller must check before using the
  // result.
  EXPECT_EQ(image::format_of(ImageKind::none), nullptr);
  EXPECT_FALSE(image::format_index(ImageKind::none));
}

}  // namespace
