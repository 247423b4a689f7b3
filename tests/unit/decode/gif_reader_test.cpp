// The GIF reader: header and colour tables, the block loop with its images
// and stray bytes, extension blocks and their information screens, the
// 128-byte header, and damaged or hostile files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace {

using namespace decode_test;
using testsupport::GifFile;
using testsupport::GifImage;

// Each test builds a GifFile, usually from one_image, changes a few fields, encodes it and
// sometimes patches the bytes, then reads it from memory. The results are judged by what the
// fixture keeps in shown and by the global image::imageInfo. shown grows with every image read, so
// a test that reads several files clears it between them where earlier images would be counted.
// One test goes below the pipeline and drives the ImageReader itself with two recording sinks:
// header, then rows, for each image in turn, until header reports the end.
class GifReader : public DecodeTest {};

TEST_F(GifReader, OneImageWithTheGlobalPalette) {
  Bytes pixels = pattern(20, 10, 16);
  GifFile file = one_image(20, 10, pixels);
  file.version89a = false;
  file.background = 3;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].pixels, pixels);
  EXPECT_FALSE(shown[0].own_palette);
  EXPECT_EQ(shown[0].count, 16);
  EXPECT_EQ(shown[0].palette, testsupport::colour_palette(16));
  const image::ImageInfo& info = image::imageInfo;
  EXPECT_EQ(info.logicalWidth, 20);
  EXPECT_EQ(info.logicalHeight, 10);
  // 16 entries are 2^4, so the table's size is kept both as a number of bits and as a count.
  EXPECT_EQ(info.globalBits, 4);
  EXPECT_EQ(info.globalColors, 16);
  EXPECT_EQ(info.globalBackground, 3);
  EXPECT_EQ(info.kind, image::ImageKind::gif);
  EXPECT_EQ(info.macHeader, 0);
}

TEST_F(GifReader, TwoImagesWithALocalColourTableAndAPosition) {
  GifFile file = one_image(30, 20, pattern(30, 20, 16));
  GifImage second;
  second.left = 10;
  second.top = 5;
  second.width = 8;
  second.height = 4;
  second.pixels = pattern(8, 4, 4);
  second.localPalette = testsupport::grey_palette(4);
  // The control block stands between the two images, so the block loop has to get past it before
  // it finds the second descriptor.
  second.extensionsBefore = testsupport::graphic_control_extension(10);
  file.images.push_back(second);
  file.background = 200;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].left, 10);
  EXPECT_EQ(shown[1].top, 5);
  EXPECT_TRUE(shown[1].own_palette);
  EXPECT_EQ(shown[1].count, 4);
  EXPECT_EQ(shown[1].palette, testsupport::grey_palette(4));
  EXPECT_EQ(shown[1].pixels, pattern(8, 4, 4));
  const image::ImageInfo& info = image::imageInfo;
  // The local table sets the image's own depth: 4 entries need 2 bits, while the global table has
  // 16.
  EXPECT_EQ(info.bits, 2);
  EXPECT_EQ(info.colors, 4);
  // 200 lies outside both the 16-entry global table and the 4-entry local one, and is still
  // expected as it stands in the file: the reader does not bring the index into range.
  EXPECT_EQ(info.background, 200);
  // The descriptor's packed byte, sign-extended: local table of 4 entries.
  EXPECT_EQ(info.flags, 0xFF81);
}

TEST_F(GifReader, DataBehindA128ByteHeader) {
  GifFile file = one_image(8, 8, pattern(8, 8, 4), 4);
  file.header128 = true;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].pixels, pattern(8, 8, 4));
  // Together with the 0 expected in the first test, this shows that the flag tells which of the
  // two places the signature was found at.
  EXPECT_EQ(image::imageInfo.macHeader, 1);
}

TEST_F(GifReader, HeaderFailures) {
  struct Case {
    const char* what;
    Bytes bytes;
    decode::ReadStatus status;
  };
  // The offsets below count on this layout: 13 bytes of header and screen descriptor, 4 colours of
  // 3 bytes, which makes 12, then the image separator and its 9-byte descriptor.
  Bytes good = testsupport::encode_gif(one_image(4, 4, pattern(4, 4, 4), 4));
  Bytes no_signature = good;
  no_signature[0] = 'X';
  // Keeps 5 of the colour table's 12 bytes.
  Bytes short_table(good.begin(), good.begin() + 13 + 5);
  // Keeps 30 bytes: header and table take 25, then come the separator and only 4 of the
  // descriptor's 9 bytes.
  Bytes short_descriptor(good.begin(), good.begin() + 13 + 12 + 5);
  // A wrong signature gives two different ends. The small file has no room for a second header at
  // 128, so the read itself fails; 300 bytes are enough to look there, and only then is the type
  // refused.
  const Case cases[] = {
      {"fewer than 13 bytes", Bytes(good.begin(), good.begin() + 12),
       decode::ReadStatus::error_reading},
      {"no signature, too short for a second look", no_signature,
       decode::ReadStatus::error_reading},
      {"no signature at 0 nor at 128", Bytes(300, 'x'), decode::ReadStatus::not_standard_type},
      {"colour table cut short", short_table, decode::ReadStatus::error_reading},
      {"image descriptor cut short", short_descriptor, decode::ReadStatus::error_reading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_gif_bytes(c.bytes), c.status);
    // No case may show an image, so shown needs no clearing between them.
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(GifReader, TheBlockLoopEndsAfterSixBytesThatBeginNoBlock) {
  GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
  GifImage second = file.images[0];
  // Without a trailer the file ends with the zero that closes the image data, so whatever is
  // appended comes straight after that terminator.
  file.trailer = false;
  Bytes bytes = testsupport::encode_gif(file);
  Bytes image2 = testsupport::encode_gif([&] {
    GifFile f = one_image(4, 4, pattern(4, 4, 4), 4);
    f.trailer = false;
    return f;
  }());
  // After the first image's terminator: four stray bytes, then a second image.
  Bytes near = bytes;
  // The first stray byte has the trailer's own value, yet the second image must still be found: a
  // trailer byte counts towards the six and does not end the loop by itself. With the terminator
  // these make five, one short of the limit.
  near.insert(near.end(), {0x3B, 0x00, 0x00, 0x00});
  // Skips the 13 header bytes and the 12 of the colour table, so that only the separator,
  // descriptor and data of the second file are appended.
  near.insert(near.end(), image2.begin() + 13 + 12, image2.end());
  EXPECT_EQ(read_gif_bytes(near), decode::ReadStatus::ok);
  EXPECT_EQ(shown.size(), 2u);
  // Five stray bytes after the terminator make six in a row: the loop stops there.
  shown.clear();
  Bytes far = bytes;
  far.insert(far.end(), {0x3B, 0x00, 0x00, 0x00, 0x00});
  far.insert(far.end(), image2.begin() + 13 + 12, image2.end());
  EXPECT_EQ(read_gif_bytes(far), decode::ReadStatus::ok);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(GifReader, AFileWithoutColourTablesShowsAGreyRamp) {
  GifFile file = one_image(4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, 4);
  file.globalPalette.clear();
  Bytes bytes = testsupport::encode_gif(file);
  // 0x71 has its top bit clear, which means no table follows, while its low three bits hold 1, and
  // 2 << 1 gives the 4 entries.
  bytes[10] = 0x71;                     // no global table; its size field names 4 entries
  image::imageInfo.globalColors = 256;  // left over from a file before
  // imageInfo is global and outlives a read. If the reader trusted these leftovers, the image
  // would come out with 256 colours, all of them 9, in place of the ramp.
  image::imageInfo.globalPalette.fill(9);
  EXPECT_EQ(read_gif_bytes(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].count, 4);
  EXPECT_EQ(shown[0].palette, testsupport::grey_palette(4));
}

TEST_F(GifReader, ExtensionsAreSkippedWithoutFileInformation) {
  GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
  Bytes extensions = testsupport::comment_extension("hello");
  for (const Bytes& e :
       {testsupport::plain_text_extension("text"), testsupport::graphic_control_extension(5),
        testsupport::application_extension("NETSCAPE2.0", {1, 0, 0}),
        testsupport::unknown_extension(0x77, {1, 2, 3})})
    extensions.insert(extensions.end(), e.begin(), e.end());
  // An image holds one run of bytes for all that precedes it, so the five kinds of block are
  // joined into one string first.
  file.images[0].extensionsBefore = extensions;
  file.extensionsAfter = testsupport::comment_extension("after");
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(GifReader, ExtensionScreensWithFileInformation) {
  struct Case {
    // The last three blocks in the table stop before their announced length is filled, and as they
    // are appended last the file ends inside them.
    Bytes block;
    const char* first_line;
    const char* text;  // shown in the bright colour, or ""
  };
  const Case cases[] = {
      {testsupport::comment_extension("A comment"), "Image contains a comment block:", "A comment"},
      {testsupport::plain_text_extension("Plain"), "Image contains a plain text block:", "Plain"},
      {testsupport::graphic_control_extension(0), "Image contains a control block.  Skipping.", ""},
      {testsupport::application_extension("NETSCAPE2.0", {1, 0, 0}),
       "Image contains an application block.  Skipping.", ""},
      {testsupport::unknown_extension(0x42, {7}),
       "Image contains a unrecognized extenstion block.  Skipping.", ""},
      {Bytes{0x21, 0xF9, 4, 0}, "Error reading control block", ""},
      {Bytes{0x21, 0xFF, 11, 'N'}, "Error reading application block", ""},
      {Bytes{0x21, 0x01, 12}, "Error reading plain text block", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    // Each case gets its own machine, and the sink is installed again after it, as elsewhere in
    // these tests.
    machine({});
    install_sink();
    settings::settings.showFileInfo = true;
    // One key for one screen. The read below is not followed by finish_image, so no status screen
    // can take this key in place of the extension's.
    script("Enter");
    GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
    file.trailer = false;
    Bytes bytes = testsupport::encode_gif(file);
    bytes.insert(bytes.end(), c.block.begin(), c.block.end());
    std::string screen;
    int ended = run([&] {
      decode::MemorySource source(bytes.data(), bytes.size());
      decode::read_image_source(image::ImageKind::gif, source, 0);
      screen = screen_text();
    });
    // run gives -1 when its body came to the end; a screen waiting for a second key would not get
    // there.
    EXPECT_EQ(ended, -1);
    // Only the start of the row is compared, as the rest of the screen's width follows the
    // message.
    EXPECT_EQ(row_text(0).substr(0, std::string(c.first_line).size()), c.first_line);
    if (*c.text) {
      EXPECT_NE(row_text(1).find(c.text), std::string::npos);
      EXPECT_EQ(attr_at(0, 1), textui::color(textui::BRIGHT_TEXT));
    }
    EXPECT_NE(screen.find("Press any key to continue..."), std::string::npos);
    // The Enter must have been used up, which proves that the screen did wait for a key.
    EXPECT_EQ(headless().events_left(), 0u);
  }
}

TEST_F(GifReader, RandomDisplayNeverShowsExtensionScreens) {
  settings::settings.showFileInfo = true;
  settings::set_random_mode(true);
  GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
  file.images[0].extensionsBefore = testsupport::comment_extension("quiet");
  // No key is scripted: if random mode did not override showFileInfo, the comment's screen would
  // wait and run would not return -1.
  EXPECT_EQ(run([&] {
              EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
            }),
            -1);
  // The heading such a screen would carry, "Image contains a comment block:", holds this word.
  EXPECT_EQ(screen_text().find("comment"), std::string::npos);
}

TEST_F(GifReader, TenThousandExtensionBlocks) {
  GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
  Bytes many;
  for (int i = 0; i < 10000; ++i) {
    // Odd turns give comments and even ones control blocks. The number is large enough to expose a
    // cost that grows with each block, such as nested calls or memory kept, and none of these
    // blocks may count towards the stray bytes that end the loop.
    Bytes e =
        i % 2 ? testsupport::comment_extension("x") : testsupport::graphic_control_extension(i);
    many.insert(many.end(), e.begin(), e.end());
  }
  file.images[0].extensionsBefore = many;
  EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(GifReader, ImpossibleSizesNeedTooMuchMemory) {
  // 65535 does not fit the image record; the pipeline gives up before any row.
  for (auto [w, h] : {std::pair{65535, 10}, std::pair{10, 65535}, std::pair{40000, 40000}}) {
    GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
    Bytes bytes = testsupport::encode_gif(file);
    // Index 26 is the descriptor's first byte: 25 bytes of header and table, then the separator.
    // Left and top take four bytes, so the width is at d + 4 and the height at d + 6, low byte
    // first; 40000, or 0x9C40, is written as 0x40, 0x9C.
    size_t d = 13 + 12 + 1;  // after the separator
    bytes[d + 4] = uint8_t(w);
    bytes[d + 5] = uint8_t(w >> 8);
    bytes[d + 6] = uint8_t(h);
    bytes[d + 7] = uint8_t(h >> 8);
    // The data still holds only a 4 x 4 image. The status therefore has to come from the size
    // alone, before missing pixels could give another error.
    EXPECT_EQ(read_gif_bytes(bytes), decode::ReadStatus::insufficient_memory) << w << " x " << h;
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(GifReader, EmptyImagesDecodeAndShowNothing) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    shown.clear();
    GifFile file = one_image(4, 4, pattern(4, 4, 4), 4);
    // Only the size changes; the 16 pixels of the pattern stay in the image record.
    file.images[0].width = w;
    file.images[0].height = h;
    EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), decode::ReadStatus::ok)
        << w << " x " << h;
    // An image without area still reaches the viewer once, with no pixels, and is not taken for an
    // error.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].pixels.empty());
  }
}

TEST_F(GifReader, CutAtEveryLengthEndsWithAStatus) {
  GifFile file = one_image(12, 9, pattern(12, 9, 16));
  file.images[0].interlaced = true;
  file.images[0].extensionsBefore = testsupport::comment_extension("c");
  // Copied after the fields are set, so the second image is interlaced and has a comment in front
  // of it too.
  file.images.push_back(file.images[0]);
  file.images[1].localPalette = testsupport::grey_palette(16);
  Bytes bytes = testsupport::encode_gif(file);
  // Runs from the empty file to one byte short of the whole; the complete file is not among the
  // cases.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    shown.clear();
    decode::ReadStatus status = read_gif_bytes(Bytes(bytes.begin(), bytes.begin() + long(cut)));
    // Which cut gives which status is left open. What is ruled out is any other end, such as
    // insufficient memory: a shortened file never claims a larger size.
    ASSERT_TRUE(status == decode::ReadStatus::ok || status == decode::ReadStatus::error_reading ||
                status == decode::ReadStatus::unexpected_eof ||
                status == decode::ReadStatus::bad_lzw_code ||
                status == decode::ReadStatus::bad_first_code ||
                status == decode::ReadStatus::bad_symbol_size)
        << "cut at " << cut << ": " << status;
    // Only whole images, or one cut inside its data, reach the viewer.
    for (const Shown& s : shown) ASSERT_EQ(s.pixels.size(), 12u * 9u);
  }
}

// What a reader tells its sink and gives its rows to, as it comes.
class RecordingSink final : public decode::ReaderSink {
 public:
  // The text is copied into a string, so it can be compared after the call has returned.
  void extension(const decode::ExtensionBlock& block) override {
    labels.push_back(block.label);
    texts.emplace_back(block.text);
  }
  std::vector<int> labels;
  std::vector<std::string> texts;
};
class RecordingRows final : public decode::RowSink {
 public:
  void begin() override { ++begun; }
  // Reads the first pixel without knowing the width, so this sink fits only images at least one
  // pixel wide.
  void put(const uint8_t* pixels, int32_t row) override {
    rows.push_back(row);
    firsts.push_back(pixels[0]);
  }
  void end() override { ++ended; }
  int begun = 0, ended = 0;
  std::vector<int32_t> rows;
  std::vector<int> firsts;  // each row's first pixel
};

TEST_F(GifReader, TheReaderGivesEachImageItsHeaderAndItsRowsInTheFilesOrder) {
  // An interlaced image whose rows hold their own number, then a comment and
  // an image with its own colours.
  Bytes numbered;
  // Three equal pixels a row: 0, 0, 0, 1, 1, 1 and so on, so a row's content tells which row it
  // is.
  for (int r = 0; r < 8; ++r) numbered.insert(numbered.end(), 3, uint8_t(r));
  GifFile file = one_image(3, 8, numbered);
  file.images[0].interlaced = true;
  GifImage second;
  second.left = 1;
  second.width = 2;
  second.height = 2;
  second.pixels = {1, 2, 3, 0};
  second.localPalette = testsupport::grey_palette(4);
  second.extensionsBefore = testsupport::comment_extension("second");
  file.images.push_back(second);
  const Bytes bytes = testsupport::encode_gif(file);

  std::unique_ptr<decode::ImageReader> reader = decode::make_gif_reader({});
  ASSERT_TRUE(reader->more_images());
  image::ImageInfo& info = image::imageInfo;
  // The header is built on info, so what the reader finds out is checked through info below.
  decode::ImageHeader header(info);
  decode::MemorySource source(bytes.data(), bytes.size());
  RecordingSink sink;
  RecordingRows first;
  // header and rows must alternate on the same source: each goes on from where the other left it.
  ASSERT_EQ(reader->header(source, header, sink), decode::ReadStatus::ok);
  EXPECT_FALSE(header.ended);
  EXPECT_FALSE(header.trueColour);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 8);
  EXPECT_EQ(info.hasPalette, 0);
  ASSERT_EQ(reader->rows(source, header, first), decode::ReadStatus::ok);
  // The four passes' rows, each at its place, between one begin and one end.
  EXPECT_EQ(first.rows, (std::vector<int32_t>{0, 4, 2, 6, 1, 3, 5, 7}));
  // Interlacing sends rows 0, then 4, then 2 and 6, then the odd ones. The first pixels match the
  // row numbers, so each row carries its own data and not just a right number.
  EXPECT_EQ(first.firsts, (std::vector<int>{0, 4, 2, 6, 1, 3, 5, 7}));
  EXPECT_EQ(first.begun, 1);
  EXPECT_EQ(first.ended, 1);
  // The comment lies behind the first image's data and has not been met yet; the next header call
  // reports it.
  EXPECT_TRUE(sink.labels.empty());

  RecordingRows next;
  ASSERT_EQ(reader->header(source, header, sink), decode::ReadStatus::ok);
  EXPECT_FALSE(header.ended);
  EXPECT_EQ(sink.labels, (std::vector<int>{0xFE}));
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"second"}));
  EXPECT_EQ(info.left, 1);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.hasPalette, 1);
  EXPECT_EQ(info.colors, 4);
  ASSERT_EQ(reader->rows(source, header, next), decode::ReadStatus::ok);
  EXPECT_EQ(next.rows, (std::vector<int32_t>{0, 1}));
  // The pixels 1, 2, 3, 0 in rows of two begin with 1 and 3.
  EXPECT_EQ(next.firsts, (std::vector<int>{1, 3}));

  // The trailer: no image follows, and the read is good.
  EXPECT_EQ(reader->header(source, header, sink), decode::ReadStatus::ok);
  EXPECT_TRUE(header.ended);
  // The sink the reader is handed is the one told, not the program's.
  EXPECT_TRUE(shown.empty());
}

TEST_F(GifReader, OpeningFailures) {
  script("Enter");
  // A value the read is not expected to give, so a body that never finished cannot pass for one
  // that did.
  decode::ReadStatus status{-1};
  EXPECT_EQ(run([&] { status = decode::read_gif("C:\\NO\\SUCH\\FILE.GIF", 0); }), -1);
  EXPECT_EQ(status, decode::ReadStatus::error_opening);
  EXPECT_NE(screen_text().find("Error opening file"), std::string::npos);
}

TEST_F(GifReader, ReadsAFileAndFinishes) {
  skimmo_test::TempDir dir;
  Bytes bytes = testsupport::encode_gif(one_image(6, 3, pattern(6, 3, 4), 4));
  dir.write("pic.gif", std::string(bytes.begin(), bytes.end()));
  // Unlike the reads from memory above, this goes through the file's opening and the finishing of
  // the image, which is why the record is expected empty afterwards.
  EXPECT_EQ(decode::read_gif(dir.file("pic.gif"), 0), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].pixels, pattern(6, 3, 4));
  // What the image held is given back.
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
  EXPECT_FALSE(image::imageInfo.hasFileName);
  EXPECT_EQ(image::imageInfo.width, 0);
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

}  // namespace
