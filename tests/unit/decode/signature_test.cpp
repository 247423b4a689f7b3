// The reader a file's first bytes call for, and view_file's use of it for
// files whose names mislead or name no image type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_fixture.h"
#include "menu/menu.h"
#include "support/bmp_writer.h"
#include "support/gif_writer.h"
#include "support/heif_writer.h"
#include "support/jpeg_codec.h"
#include "support/jxl_writer.h"
#include "support/pcx_writer.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

namespace {

using image::ImageKind;
using namespace decode_test;

// A small picture of each kind, as its writer makes it.
struct KindFile {
  // The kind the content must be recognised as, whatever name or listed type goes with it.
  ImageKind kind;
  Bytes bytes;
};

// Eleven files of ten kinds, as TIFF comes in both byte orders. The pictures are tiny because only
// their first bytes and a successful read matter here.
std::vector<KindFile> one_of_each() {
  std::vector<KindFile> files;
  files.push_back({ImageKind::gif, testsupport::encode_gif(one_image(4, 4, pattern(4, 4, 4), 4))});
  testsupport::BmpImage bmp;
  bmp.width = bmp.height = 4;
  bmp.pixels = pattern(4, 4, 4);
  bmp.palette = testsupport::colour_palette(4);
  files.push_back({ImageKind::bmp, testsupport::encode_bmp(bmp)});
  testsupport::PcxImage pcx;
  pcx.width = pcx.height = 4;
  pcx.pixels = pattern(4, 4, 4);
  // The pixels use four indices, but the palette at the end of a 256-colour PCX has 256 entries.
  pcx.palette = testsupport::colour_palette(256);
  files.push_back({ImageKind::pcx, testsupport::encode_pcx(pcx)});
  testsupport::JpegImage jpeg;
  jpeg.width = jpeg.height = 8;
  jpeg.pixels.assign(8 * 8 * 3, 200);
  files.push_back({ImageKind::jpeg, testsupport::encode_jpeg(jpeg)});
  testsupport::PngImage png;
  png.width = png.height = 4;
  png.samples.assign(4 * 4 * 3, 100);
  files.push_back({ImageKind::png, testsupport::encode_png(png)});
  testsupport::WebpImage webp;
  webp.width = webp.height = 4;
  webp.rgba.assign(4 * 4 * 4, 255);
  webp.lossless = true;
  files.push_back({ImageKind::webp, testsupport::encode_webp(webp)});
  testsupport::TiffImage tiff;
  tiff.width = tiff.height = 4;
  tiff.values.assign(4 * 4 * 3, 100);
  files.push_back({ImageKind::tiff, testsupport::encode_tiff(tiff)});
  // The same picture again in the other byte order, which changes the very first bytes from II to
  // MM.
  tiff.bigEndian = true;
  files.push_back({ImageKind::tiff, testsupport::encode_tiff(tiff)});
  files.push_back({ImageKind::heif, testsupport::small_heif(false)});
  files.push_back({ImageKind::avif, testsupport::small_heif(true)});
  files.push_back({ImageKind::jxl, testsupport::small_jxl()});
  return files;
}

// The part of a file that the choice of reader gets to see; a shorter file gives all it has. The
// view points into the bytes, so they must outlive it.
std::string_view head_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()),
          std::min(bytes.size(), decode::kSignatureBytes)};
}

// Every kind a file can be listed as, with none for a name of no type. Crossed with the eleven
// files this makes 121 pairs.
constexpr ImageKind kListed[] = {ImageKind::none, ImageKind::gif,  ImageKind::bmp,  ImageKind::pcx,
                                 ImageKind::jpeg, ImageKind::png,  ImageKind::webp, ImageKind::tiff,
                                 ImageKind::heif, ImageKind::avif, ImageKind::jxl};

TEST(Signature, EveryKindIsKnownByItsBytesWhateverTheNameSays) {
  for (const KindFile& file : one_of_each())
    for (ImageKind listed : kListed)
      EXPECT_EQ(decode::kind_by_content(head_of(file.bytes), listed), file.kind)
          << int(file.kind) << " listed as " << int(listed);
}

TEST(Signature, AGifBehindAMacintoshHeaderIsAGif) {
  Bytes bytes(128, 0);
  Bytes gif = testsupport::encode_gif(one_image(2, 2, pattern(2, 2, 2), 2));
  bytes.insert(bytes.end(), gif.begin(), gif.end());
  // The GIF signature sits at offset 128, so the head has to reach beyond the zero bytes for this
  // to succeed. Being listed as a BMP makes no difference to it.
  EXPECT_EQ(decode::kind_by_content(head_of(bytes), ImageKind::none), ImageKind::gif);
  EXPECT_EQ(decode::kind_by_content(head_of(bytes), ImageKind::bmp), ImageKind::gif);
}

TEST(Signature, BytesOfNoKindLeaveTheListedReaderExceptJpegAndNone) {
  // Its own reader reports such a file on screen; the JPEG library would
  // leave an empty frame, so a "JPEG" of no kind's bytes is no standard type.
  const struct {
    // What the file's name says, and the reader that must be picked when the bytes say nothing.
    ImageKind listed, chosen;
  } cases[] = {{ImageKind::none, ImageKind::none}, {ImageKind::gif, ImageKind::gif},
               {ImageKind::bmp, ImageKind::bmp},   {ImageKind::pcx, ImageKind::pcx},
               {ImageKind::jpeg, ImageKind::none}, {ImageKind::png, ImageKind::png},
               {ImageKind::webp, ImageKind::webp}};
  // Near misses as well as plain text: nothing at all, GIF without its version, the first byte of
  // a PCX with a version no PCX has, and a RIFF file that holds sound instead of WebP.
  for (std::string_view head :
       {std::string_view(""), std::string_view("GIF"), std::string_view("not a picture at all"),
        std::string_view("\x0A\x09\x01", 3), std::string_view("RIFF1234WAVE")})
    for (const auto& c : cases)
      EXPECT_EQ(decode::kind_by_content(head, c.listed), c.chosen)
          << "'" << head << "' listed as " << int(c.listed);
}

class ViewByContent : public DecodeTest {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    // Built from iterators, so that zero bytes in the picture do not end the string.
    dir_.write(name, std::string(bytes.begin(), bytes.end()));
    return dir_.file(name);
  }
  skimmo_test::TempDir dir_;
};

TEST_F(ViewByContent, MisnamedAndExtensionlessFilesAreShownByWhatTheyHold) {
  for (const KindFile& file : one_of_each()) {
    // Emptied for each file, so that the count of two below means both views of this file and no
    // other.
    shown.clear();
    // A name of another type, and a name of no type.
    const menu::FileTypeFlags other =
        file.kind == ImageKind::gif ? menu::flags::kBmp : menu::flags::kGif;
    // The flag is chosen to be wrong for every file: BMP for the GIF, GIF for the rest. Only the
    // content can lead to the right reader.
    EXPECT_EQ(decode::view_file(other, write("wrong.name", file.bytes)), decode::ReadStatus::ok)
        << int(file.kind);
    EXPECT_EQ(decode::view_file(0, write("noextension", file.bytes)), decode::ReadStatus::ok)
        << int(file.kind);
    ASSERT_EQ(shown.size(), 2u) << int(file.kind);
    // Left by the second view, the one whose name gave no type to go on.
    EXPECT_EQ(image::imageInfo.kind, file.kind);
  }
}

TEST_F(ViewByContent, AFileNoReaderTakesGetsTheReadStatusScreen) {
  // The status depends on whether the file can be opened, not on its type: five bytes of text
  // under a JPEG name end as no standard type, while a file that is not there fails at opening
  // with or without a type.
  const struct {
    menu::FileTypeFlags type;
    const char* name;
    bool exists;
    decode::ReadStatus status;
  } cases[] = {
      {0, "notes.txt", true, decode::ReadStatus::not_standard_type},
      {menu::flags::kJpg, "fake.jpg", true, decode::ReadStatus::not_standard_type},
      {0, "missing", false, decode::ReadStatus::error_opening},
      {menu::flags::kJpg, "missing.jpg", false, decode::ReadStatus::error_opening},
  };
  for (const auto& c : cases) {
    machine({});
    install_sink();
    script("Esc");  // the key the read-status screen waits for
    // For a file that must not exist only the path is formed, and nothing is written.
    std::string path = c.exists ? write(c.name, {'h', 'e', 'l', 'l', 'o'}) : dir_.file(c.name);
    EXPECT_EQ(decode::view_file(c.type, path), c.status) << c.name;
    EXPECT_TRUE(shown.empty()) << c.name;
    // The expected text is looked up from the status, so the wording can change without touching
    // this test.
    EXPECT_NE(screen_text().find(decode::read_status_message(c.status)), std::string::npos)
        << c.name << ":\n"
        << screen_text();
  }
}

}  // namespace
