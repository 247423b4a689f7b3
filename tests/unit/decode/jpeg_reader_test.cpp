// The JPEG reader: stored rows and palette against the library's own
// decode with the same parameters, files cut short, library errors and the
// recovery that shows what there is, size and memory limits, and the
// progress screens of one- and two-pass quantization.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "decode/decode_internal.h"
#include "decode_fixture.h"
#include "menu/menu.h"
#include "support/corpus.h"
#include "support/icc_profiles.h"
#include "support/jpeg_codec.h"
#include "support/png_webp_writer.h"
#include "support/temp_dir.h"
#include "support/tiff_writer.h"
#include "textui/textui.h"

namespace {

using namespace decode_test;
using testsupport::decode_jpeg_quantized;
using testsupport::encode_jpeg;
using testsupport::JpegDecode;
using testsupport::JpegImage;
using testsupport::test_picture;

Bytes corpus_file(const std::string& relative) {
  std::ifstream in(std::string(SKIMMO_CORPUS_DIR) + "/" + relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JpegReader : public DecodeTest {
 protected:
  // The reader on bytes in memory, and the read's end; -2 when it waited
  // for a key that the script did not have (a read-status screen).
  decode::ReadStatus read(decode::ByteSource& source) {
    decode::ReadStatus status{-2};
    run([&] {
      const decode::ReadStatus read = decode::read_image_source(image::ImageKind::jpeg, source, 0);
      decode::finish_image(read);
      status = read;
    });
    return status;
  }
  decode::ReadStatus read(const Bytes& bytes) {
    decode::MemorySource source(bytes.data(), bytes.size());
    return read(source);
  }
  // What every read leaves behind: nothing held (the decompression's
  // record is a block of the heap), the decompression gone.
  void expect_released(size_t blocks_before) {
    EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
    EXPECT_EQ(decode::decodeState.rowBuffer, nullptr);
    EXPECT_FALSE(image::imageInfo.hasFileName);
    EXPECT_EQ(platform::heap_state.live_blocks, blocks_before);
  }
  // The shown image is the library's decode, index for index and colour
  // for colour, and uses only the colours the library chose.
  void expect_library_decode(const Shown& s, const JpegDecode& ref) {
    EXPECT_EQ(s.width, ref.width);
    EXPECT_EQ(s.height, ref.height);
    EXPECT_TRUE(s.own_palette);
    EXPECT_EQ(s.count, 256);
    EXPECT_TRUE(s.pixels == ref.indices);
    EXPECT_TRUE(s.palette == ref.palette);
    ASSERT_GT(ref.colours, 0);
    EXPECT_LE(ref.colours, 256);
    EXPECT_LT(*std::max_element(s.pixels.begin(), s.pixels.end()), ref.colours);
  }
};

TEST_F(JpegReader, StoredRowsAndPaletteAreTheLibrarysDecode) {
  struct Case {
    const char* name;
    int width, height, components;
    bool progressive;
    int restartRows;
    bool twoPass;
  };
  const Case cases[] = {
      {"baseline colour", 97, 61, 3, false, 0, false},
      {"baseline colour, two passes", 97, 61, 3, false, 0, true},
      {"greyscale", 50, 33, 1, false, 0, false},
      // The library quantizes grey in one pass whatever is asked.
      {"greyscale, two passes asked", 50, 33, 1, false, 0, true},
      {"progressive colour", 80, 45, 3, true, 0, false},
      {"progressive colour, two passes", 80, 45, 3, true, 0, true},
      {"restart marker every MCU row", 64, 70, 3, false, 1, false},
      {"one pixel", 1, 1, 3, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    JpegImage image = test_picture(c.width, c.height, c.components);
    image.progressive = c.progressive;
    image.restartRows = c.restartRows;
    const Bytes bytes = encode_jpeg(image);
    ASSERT_FALSE(bytes.empty());
    const JpegDecode ref = decode_jpeg_quantized(bytes, c.twoPass);
    ASSERT_TRUE(ref.ok) << ref.error;
    settings::set_two_pass_quantize(c.twoPass);
    const size_t blocks = platform::heap_state.live_blocks;
    EXPECT_EQ(read(bytes), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    expect_library_decode(shown[0], ref);
    EXPECT_EQ(shown[0].left, 0);
    EXPECT_EQ(shown[0].top, 0);
    if (c.components == 1) {
      for (int i = 0; i < ref.colours; ++i) {
        EXPECT_EQ(shown[0].palette[size_t(i) * 3 + 1], shown[0].palette[size_t(i) * 3]);
        EXPECT_EQ(shown[0].palette[size_t(i) * 3 + 2], shown[0].palette[size_t(i) * 3]);
      }
    }
    const image::ImageInfo& info = image::imageInfo;
    EXPECT_EQ(info.kind, image::ImageKind::jpeg);
    EXPECT_EQ(info.logicalWidth, c.width);
    EXPECT_EQ(info.logicalHeight, c.height);
    EXPECT_EQ(info.hasPalette, 1);
    expect_released(blocks);
    EXPECT_EQ(err_text(), "");
  }
}

TEST_F(JpegReader, AFileCutShortIsCompletedByTheLibrary) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    shown.clear();
    JpegImage image = test_picture(120, 90, 3);
    image.progressive = progressive;
    Bytes bytes = encode_jpeg(image);
    bytes.resize(bytes.size() / 2);
    const JpegDecode ref = decode_jpeg_quantized(bytes, false);
    ASSERT_TRUE(ref.ok) << ref.error;
    EXPECT_EQ(read(bytes), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    expect_library_decode(shown[0], ref);
    EXPECT_NE(err_text().find("Premature end of JPEG file\n"), std::string::npos) << err_text();
  }
}

TEST_F(JpegReader, LibraryErrorsShowAnEmptyScreenAndNoStatus) {
  JpegImage image = test_picture(16, 16, 3);
  Bytes good = encode_jpeg(image);
  Bytes tables_only(good.begin(), good.begin() + 2);  // SOI
  tables_only.insert(tables_only.end(), {0xFF, 0xD9});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
       "Not a JPEG file: starts with 0x47 0x49"},
      {"empty file", Bytes{}, "Empty input file"},
      {"no image", tables_only, "JPEG datastream contains no image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    // The last file's palette is not the one an empty screen is shown with.
    image::imageInfo.palette.fill(0x55);
    image::imageInfo.hasPalette = 0;
    const size_t blocks = platform::heap_state.live_blocks;
    const int errors_before = int(textui::statistics.session_errors);
    const size_t err_before = err_text().size();
    // -2 would mean a read-status screen waited for a key.
    EXPECT_EQ(read(c.bytes), decode::ReadStatus::library_error);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].width, 0);
    EXPECT_EQ(shown[0].height, 0);
    EXPECT_TRUE(shown[0].own_palette);
    EXPECT_EQ(shown[0].palette, Bytes(768, 0));
    EXPECT_EQ(int(textui::statistics.session_errors), errors_before);
    EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
    EXPECT_EQ(err_text().substr(err_before), std::string("\n") + c.message + "\n");
    expect_released(blocks);
  }
}

TEST_F(JpegReader, AnErrorAfterTheRowsShowsThemInTheLibrarysColours) {
  // An unknown marker where the end-of-image marker belongs: every row
  // decodes, and the library fails when it finishes.
  JpegImage image = test_picture(40, 30, 3);
  Bytes bytes = encode_jpeg(image);
  const JpegDecode ref = decode_jpeg_quantized(bytes, false);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
  bytes[bytes.size() - 1] = 0x67;
  const size_t blocks = platform::heap_state.live_blocks;
  EXPECT_EQ(read(bytes), decode::ReadStatus::library_error);
  ASSERT_EQ(shown.size(), 1u);
  expect_library_decode(shown[0], ref);
  EXPECT_NE(err_text().find("\nUnsupported marker type 0x67\n"), std::string::npos) << err_text();
  EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
  expect_released(blocks);
}

TEST_F(JpegReader, EveryCutAndDamagedByteEndsCleanly) {
  // Each read ends with the image or the library's error, shows one screen,
  // waits for nothing and gives back all it held.
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    JpegImage image = test_picture(24, 17, 3);
    image.progressive = progressive;
    image.restartRows = progressive ? 0 : 1;
    const Bytes bytes = encode_jpeg(image);
    std::vector<Bytes> variants;
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      variants.emplace_back(bytes.begin(), bytes.begin() + long(cut));
    uint32_t noise = 7;
    for (int i = 0; i < 300; ++i) {
      Bytes damaged = bytes;
      for (int k = 0; k < 3; ++k) {
        noise = noise * 1103515245u + 12345u;
        damaged[(noise >> 8) % damaged.size()] ^= uint8_t(1u << (noise >> 29));
      }
      variants.push_back(std::move(damaged));
    }
    for (size_t i = 0; i < variants.size(); ++i) {
      shown.clear();
      const size_t blocks = platform::heap_state.live_blocks;
      const decode::ReadStatus status = read(variants[i]);
      ASSERT_TRUE(status == decode::ReadStatus::ok || status == decode::ReadStatus::library_error)
          << i << ": " << status;
      ASSERT_EQ(shown.size(), 1u) << i;
      ASSERT_EQ(platform::heap_state.live_blocks, blocks) << i;
      ASSERT_EQ(store::storeState.storeKind, store::StoreKind::none) << i;
    }
  }
}

TEST_F(JpegReader, SizesBeyondSixteenBitsAreInsufficientMemory) {
  struct Case {
    int width, height;
    decode::ReadStatus status;
  };
  const Case cases[] = {{32768, 8, decode::ReadStatus::insufficient_memory},
                        {8, 32768, decode::ReadStatus::insufficient_memory},
                        {65500, 65500, decode::ReadStatus::insufficient_memory},
                        {32767, 8, decode::ReadStatus::ok}};
  const Bytes small = encode_jpeg(test_picture(8, 8, 3));
  const size_t field = testsupport::jpeg_size_field(small);
  ASSERT_NE(field, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    shown.clear();
    Bytes bytes = small;
    bytes[field] = uint8_t(c.height >> 8);
    bytes[field + 1] = uint8_t(c.height);
    bytes[field + 2] = uint8_t(c.width >> 8);
    bytes[field + 3] = uint8_t(c.width);
    script("Enter");
    const size_t blocks = platform::heap_state.live_blocks;
    EXPECT_EQ(read(bytes), c.status);
    if (c.status == decode::ReadStatus::insufficient_memory) {
      EXPECT_TRUE(shown.empty());
      EXPECT_NE(screen_text().find("Insufficient Memory"), std::string::npos);
    } else {
      // The library makes up the rows the data lacks.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].width, c.width);
    }
    expect_released(blocks);
  }
}

TEST_F(JpegReader, WorkArraysBeyondTheFreeMemoryGoToTheBackingStore) {
  // A progressive file keeps its whole image of coefficients in the
  // library's memory, and two-pass quantization the whole decoded image;
  // with 100K free the library may hold only so much. With XMS the rest is
  // counted there and the result is the library's own decode; without it,
  // the rest goes to a backing store in EMS or a swap file.
  skimmo_test::TempDir temp;
  const char* saved = std::getenv("TEMP");
  const std::string saved_temp = saved ? saved : "";
  setenv("TEMP", temp.path().c_str(), 1);
  struct Case {
    const char* what;
    int64_t xms, ems;
  };
  const Case cases[] = {
      {"XMS", 8 << 20, 8 << 20},
      {"EMS", 0, 8 << 20},
      {"swap file", 0, 0},
  };
  // An odd width makes rows of an odd number of bytes in two-pass quantization.
  JpegImage image = test_picture(301, 200, 3);
  image.progressive = true;
  const Bytes progressive = encode_jpeg(image);
  image.progressive = false;
  const Bytes baseline = encode_jpeg(image);
  for (const Case& c : cases) {
    for (bool two_pass : {false, true}) {
      for (const Bytes* bytes : {&progressive, &baseline}) {
        SCOPED_TRACE(std::string(c.what) + (two_pass ? ", two passes" : ", one pass") +
                     (bytes == &progressive ? ", progressive" : ", baseline"));
        platform::MachineProfile profile;
        profile.conv_cap = 100 * 1024;
        profile.xms_bytes = c.xms;
        profile.ems_bytes = c.ems;
        machine(profile);
        install_sink();
        settings::set_two_pass_quantize(two_pass);
        shown.clear();
        const size_t blocks = platform::heap_state.live_blocks;
        const int32_t xms_free = store::xms_available_kb();
        const int32_t ems_free = store::ems_available_kb();
        ASSERT_EQ(read(*bytes), decode::ReadStatus::ok) << err_text();
        ASSERT_EQ(shown.size(), 1u);
        const JpegDecode ref = decode_jpeg_quantized(*bytes, two_pass);
        if (!two_pass || c.xms > 0) {
          expect_library_decode(shown[0], ref);
        } else {
          // Working in strips, the library's second pass dithers a little
          // differently: the same colours, most pixels alike.
          EXPECT_TRUE(shown[0].palette == ref.palette);
          ASSERT_EQ(shown[0].pixels.size(), ref.indices.size());
          size_t same = 0;
          for (size_t i = 0; i < ref.indices.size(); ++i)
            same += shown[0].pixels[i] == ref.indices[i];
          EXPECT_GT(same * 10, ref.indices.size() * 6);
        }
        EXPECT_EQ(err_text().find("JPEG"), std::string::npos) << err_text();
        // Every array's place is given back, the swap file too.
        EXPECT_EQ(store::xms_available_kb(), xms_free);
        EXPECT_EQ(store::ems_available_kb(), ems_free);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                                std::filesystem::directory_iterator()),
                  0);
        expect_released(blocks);
      }
    }
  }
  // With nowhere to put them, the library says so and nothing is shown.
  platform::MachineProfile profile;
  profile.conv_cap = 100 * 1024;
  profile.xms_bytes = 0;
  profile.ems_bytes = 0;
  machine(profile);
  install_sink();
  setenv("TEMP", (temp.path() + "/missing").c_str(), 1);
  shown.clear();
  EXPECT_EQ(read(progressive), decode::ReadStatus::library_error);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].height, 0);
  EXPECT_NE(err_text().find("Failed to create temporary file"), std::string::npos) << err_text();
  if (saved)
    setenv("TEMP", saved_temp.c_str(), 1);
  else
    unsetenv("TEMP");
}

TEST_F(JpegReader, NoMemoryForTheDecompressionRecord) {
  platform::MachineProfile profile;
  profile.conv_cap = 1024;
  machine(profile);
  install_sink();
  script("Enter");
  const Bytes bytes = encode_jpeg(test_picture(8, 8, 3));
  const size_t blocks = platform::heap_state.live_blocks;
  EXPECT_EQ(read(bytes), decode::ReadStatus::insufficient_memory);
  EXPECT_TRUE(shown.empty());
  EXPECT_NE(screen_text().find("Insufficient Memory"), std::string::npos);
  expect_released(blocks);
}

TEST_F(JpegReader, TheQuantizingScreenComesOnlyWithTwoPasses) {
  // Big enough for many reads of the library's input block.
  JpegImage image = test_picture(480, 320, 3);
  image.quality = 95;
  const Bytes bytes = encode_jpeg(image);
  ASSERT_GT(bytes.size(), 8u * 4096);
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "two passes" : "one pass");
    shown.clear();
    settings::set_two_pass_quantize(two_pass);
    int quantizing = 0, decoding = 0, quantizing_bar = 0;
    NotingSource source(bytes, [&] {
      if (row_text(1).find("Quantizing and dithering image to 256 colors...") == 0) {
        ++quantizing;
        EXPECT_EQ(row_text(0).rfind("Image:  ", 0), 0u);
        if (char_at(21, 14) == 219) ++quantizing_bar;
      }
      if (row_text(0).find("De-compressing image...") == 0) ++decoding;
    });
    input::ScreenContext seen = input::ScreenContext::decoding;
    // The fixture's sink, told first what the screen shows when the image is.
    struct Watching : decode::ScreenSink {
      decode::ReaderSink* kept = nullptr;
      std::function<void()> check;
      void show(int16_t count, const uint8_t* palette, int16_t seconds, uint8_t* rows) override {
        check();
        kept->show(count, palette, seconds, rows);
      }
    } watching;
    watching.kept = &decode::reader_sink();
    watching.check = [&] {
      seen = input::input.screenContext;
      // The decoding screen with its bar complete (39 cells).
      EXPECT_EQ(row_text(0).find("De-compressing image..."), 0u);
      EXPECT_EQ(char_at(59, 14), 219);
      EXPECT_NE(char_at(60, 14), 219);
    };
    decode::set_reader_sink(&watching);
    EXPECT_EQ(read(source), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(seen, input::ScreenContext::viewer);
    if (two_pass) {
      // The first pass reads the whole file under the quantizing heading,
      // its bar advancing; the rows then come from the library's memory.
      EXPECT_GT(quantizing, 4);
      EXPECT_GT(quantizing_bar, 0);
      // (Only the end-of-image marker may be left for the decoding screen.)
      EXPECT_LE(decoding, 1);
    } else {
      EXPECT_EQ(quantizing, 0);
      EXPECT_GT(decoding, 4);
    }
    EXPECT_EQ(decode::decodeState.progressState, 0);
    decode::set_reader_sink(watching.kept);
  }
}

TEST_F(JpegReader, TheQuantizingBarOfATurnedPictureRunsOverItsStoredRows) {
  // The library's first pass goes over the rows as the file stores them,
  // before the picture is turned upright: its bar fills to the end.
  JpegImage image = test_picture(320, 80, 3);
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes tiff = testsupport::exif_with_orientation(6);
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  image.app1 = {exif};
  const Bytes bytes = encode_jpeg(image);
  settings::set_two_pass_quantize(true);
  // The fixture's sink, noting the quantizing bar's longest length.
  struct Watching : KeepingSink {
    using KeepingSink::KeepingSink;
    std::function<void()> check;
    void progress() override {
      KeepingSink::progress();
      check();
    }
  } watching(shown);
  int cells = 0;
  watching.check = [&] {
    if (row_text(1).find("Quantizing and dithering image to 256 colors...") != 0) return;
    int filled = 0;
    while (filled < 40 && char_at(21 + filled, 14) == 219) ++filled;
    cells = std::max(cells, filled);
  };
  decode::set_reader_sink(&watching);
  EXPECT_EQ(read(bytes), decode::ReadStatus::ok);
  decode::set_reader_sink(&keeping);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].width, 80);
  EXPECT_EQ(shown[0].height, 320);
  EXPECT_GE(cells, 36);
}

TEST_F(JpegReader, AFileOnDisk) {
  skimmo_test::TempDir dir;
  const Bytes bytes = encode_jpeg(test_picture(33, 21, 3));
  dir.write("pic.jpg", std::string(bytes.begin(), bytes.end()));
  const JpegDecode ref = decode_jpeg_quantized(bytes, false);
  const size_t blocks = platform::heap_state.live_blocks;
  EXPECT_EQ(decode::read_jpeg(dir.file("pic.jpg"), 0), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  expect_library_decode(shown[0], ref);
  expect_released(blocks);

  script("Enter");
  decode::ReadStatus status{-2};
  EXPECT_EQ(run([&] { status = decode::read_jpeg(dir.file("none.jpg"), 0); }), -1);
  EXPECT_EQ(status, decode::ReadStatus::error_opening);
  EXPECT_NE(screen_text().find("Error opening file"), std::string::npos);
  expect_released(blocks);
}

TEST_F(JpegReader, CorpusArithmeticAndTwelveBitFiles) {
  SKIP_WITHOUT_CORPUS();
  const std::string dir = "libjpeg-turbo-testimages/testimages/";
  // Arithmetic coding decodes to the same pixels as the Huffman-coded twin.
  const Bytes arithmetic = corpus_file(dir + "testimgari.jpg");
  const Bytes huffman = corpus_file(dir + "testimgint.jpg");
  ASSERT_FALSE(arithmetic.empty());
  const JpegDecode ref = decode_jpeg_quantized(arithmetic, false);
  ASSERT_TRUE(ref.ok) << ref.error;
  EXPECT_EQ(read(arithmetic), decode::ReadStatus::ok);
  EXPECT_EQ(read(huffman), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  expect_library_decode(shown[0], ref);
  EXPECT_TRUE(shown[1].pixels == shown[0].pixels);

  // 12-bit samples are beyond the 8-bit library interface.
  shown.clear();
  EXPECT_EQ(read(corpus_file(dir + "monkey12.jpg")), decode::ReadStatus::library_error);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].height, 0);
  EXPECT_NE(err_text().find("Unsupported JPEG data precision 12"), std::string::npos);
}

// A picture as Adobe's inverted CMYK: black (inverted) is the brightest
// component, the inks what is left of each colour.
JpegImage cmyk_picture(int width, int height, bool ycck) {
  JpegImage image;
  image.width = width;
  image.height = height;
  image.components = 4;
  image.ycck = ycck;
  image.quality = 95;
  const Bytes rgb = testsupport::smooth_picture(width, height);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const int k = std::max({rgb[i], rgb[i + 1], rgb[i + 2], uint8_t(1)});
    for (int c = 0; c < 3; ++c)
      image.pixels.push_back(uint8_t(std::min(255, rgb[i + size_t(c)] * 255 / k)));
    image.pixels.push_back(uint8_t(k));
  }
  return image;
}

TEST_F(JpegReader, CmykFilesShowTheirTrueColours) {
  const int w = 160, h = 120;
  for (bool ycck : {false, true}) {
    const Bytes bytes = encode_jpeg(cmyk_picture(w, h, ycck));
    const Bytes reference = testsupport::decode_jpeg_cmyk_as_rgb(bytes);
    ASSERT_EQ(reference.size(), size_t(w * h * 3));
    double blurred[2] = {}, plain[2] = {};
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << (ycck ? "YCCK" : "CMYK") << (two_pass ? ", two passes" : ", one pass"));
      shown.clear();
      settings::set_two_pass_quantize(two_pass);
      const size_t blocks = platform::heap_state.live_blocks;
      EXPECT_EQ(read(bytes), decode::ReadStatus::ok);
      expect_released(blocks);
      EXPECT_EQ(decode::decodeState.quantizer, nullptr);
      ASSERT_EQ(shown.size(), 1u);
      ASSERT_EQ(shown[0].count, 256);
      const Bytes rgb = testsupport::expand(shown[0].pixels, shown[0].palette);
      blurred[two_pass] = testsupport::psnr(rgb, reference, w, h, 1.5);
      plain[two_pass] = testsupport::psnr(rgb, reference, w, h, 0);
      EXPECT_GE(blurred[two_pass], 38.0);
      std::printf("%s JPEG, %s: PSNR %.2f dB blurred, %.2f dB not\n", ycck ? "YCCK" : "CMYK",
                  two_pass ? "two passes" : "one pass", blurred[two_pass], plain[two_pass]);
    }
    EXPECT_GT(blurred[1], blurred[0]);
    EXPECT_GT(plain[1], plain[0]);
  }
}

TEST_F(JpegReader, CutTrueColourFilesEndCleanly) {
  JpegImage wide = test_picture(48, 32, 3);
  wide.app2 = testsupport::icc_blocks(testsupport::prophoto_profile(), 200);
  const Bytes files[] = {encode_jpeg(cmyk_picture(48, 32, false)), encode_jpeg(wide)};
  for (const Bytes& bytes : files) {
    SCOPED_TRACE(&bytes == &files[0] ? "CMYK" : "wide-gamut profile");
    for (bool two_pass : {false, true}) {
      settings::set_two_pass_quantize(two_pass);
      for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        shown.clear();
        const size_t blocks = platform::heap_state.live_blocks;
        const decode::ReadStatus status = read(Bytes(bytes.begin(), bytes.begin() + long(cut)));
        expect_released(blocks);
        EXPECT_EQ(decode::decodeState.quantizer, nullptr);
        ASSERT_TRUE(status == decode::ReadStatus::ok || status == decode::ReadStatus::library_error)
            << cut << " " << status;
        ASSERT_EQ(shown.size(), 1u) << cut;
      }
    }
  }
}

TEST_F(JpegReader, AnErrorAfterTheRowsOfATrueColourFileShowsThem) {
  // The first of two passes leaves the file's end alone: the library fails
  // only when the rows are stored, and they are shown as the intact file's.
  JpegImage wide = test_picture(40, 30, 3);
  wide.app2 = testsupport::icc_blocks(testsupport::prophoto_profile());
  const Bytes files[] = {encode_jpeg(cmyk_picture(40, 30, false)), encode_jpeg(wide)};
  for (const Bytes& intact : files) {
    for (bool two_pass : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (&intact == &files[0] ? "CMYK" : "profile")
                                        << (two_pass ? ", two passes" : ", one pass"));
      settings::set_two_pass_quantize(two_pass);
      Bytes damaged = intact;
      ASSERT_EQ(damaged.back(), 0xD9);
      damaged.back() = 0x67;
      shown.clear();
      EXPECT_EQ(read(intact), decode::ReadStatus::ok);
      const size_t blocks = platform::heap_state.live_blocks;
      EXPECT_EQ(read(damaged), decode::ReadStatus::library_error);
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[1].height, 30);
      EXPECT_TRUE(shown[1].pixels == shown[0].pixels);
      EXPECT_TRUE(shown[1].palette == shown[0].palette);
      EXPECT_EQ(screen_text().find("Image Read Status:"), std::string::npos);
      expect_released(blocks);
    }
  }
}

TEST_F(JpegReader, AWideGamutProfileIsConvertedToSrgb) {
  // A picture converted into ProPhoto RGB, with that profile embedded: the
  // library decodes it to red, green, blue and the pipeline converts them
  // to sRGB before quantizing. Read as sRGB, as the library's own
  // quantizing would, it is far off.
  const int w = 120, h = 80;
  const Bytes original = testsupport::smooth_picture(w, h);
  JpegImage image;
  image.width = w;
  image.height = h;
  image.quality = 95;
  image.pixels = testsupport::to_prophoto(original);
  const Bytes as_srgb = encode_jpeg(image);
  const Bytes profile = testsupport::prophoto_profile();
  image.app2 = testsupport::icc_blocks(profile);
  const Bytes embedded = encode_jpeg(image);
  // The same profile in pieces of 100 bytes, the blocks in reverse order,
  // between other APP2 blocks.
  std::vector<Bytes> pieces = testsupport::icc_blocks(profile, 100);
  ASSERT_GT(pieces.size(), 2u);
  image.app2.assign(pieces.rbegin(), pieces.rend());
  image.app2.insert(image.app2.begin() + 1, Bytes{'M', 'P', 'F', 0, 1, 2, 3});
  image.app2.push_back(Bytes{'I', 'C', 'C'});
  const Bytes in_pieces = encode_jpeg(image);
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "two passes" : "one pass");
    settings::set_two_pass_quantize(two_pass);
    std::vector<Bytes> rgb;
    for (const Bytes* file : {&embedded, &in_pieces, &as_srgb}) {
      shown.clear();
      const size_t blocks = platform::heap_state.live_blocks;
      EXPECT_EQ(read(*file), decode::ReadStatus::ok);
      expect_released(blocks);
      EXPECT_EQ(decode::decodeState.quantizer, nullptr);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].count, 256);
      rgb.push_back(testsupport::expand(shown[0].pixels, shown[0].palette));
    }
    const double converted = testsupport::psnr(rgb[0], original, w, h, 1.5);
    const double unconverted = testsupport::psnr(rgb[2], original, w, h, 1.5);
    std::printf("ProPhoto JPEG, %s: %.2f dB with its profile, %.2f dB read as sRGB\n",
                two_pass ? "two passes" : "one pass", converted, unconverted);
    EXPECT_GE(converted, 38.0);
    EXPECT_LT(unconverted, 32.0);
    EXPECT_TRUE(rgb[1] == rgb[0]);
  }
}

TEST_F(JpegReader, ProfilesThatChangeNothingKeepTheLibrarysQuantizing) {
  // sRGB's own profile, a profile of another space, and blocks that make
  // no one profile: the library quantizes, as it does the file without them.
  const Bytes wide = testsupport::prophoto_profile();
  std::vector<Bytes> missing = testsupport::icc_blocks(wide, 100);
  missing.erase(missing.begin() + 1);
  std::vector<Bytes> twice = testsupport::icc_blocks(wide, 100);
  twice.push_back(twice[0]);
  std::vector<Bytes> counts = testsupport::icc_blocks(wide, 100);
  counts[1][13] = uint8_t(counts[1][13] + 1);
  std::vector<Bytes> beyond = testsupport::icc_blocks(wide, 100);
  beyond[0][12] = uint8_t(beyond.size() + 1);
  std::vector<Bytes> numbered_zero = testsupport::icc_blocks(wide);
  numbered_zero[0][12] = 0;
  Bytes lying = wide;
  std::fill(lying.begin() + 128, lying.end(), 0xEE);  // a tag table that points anywhere
  struct Case {
    const char* name;
    std::vector<Bytes> blocks;
  };
  const Case cases[] = {
      {"sRGB", testsupport::icc_blocks(testsupport::srgb_profile())},
      {"grey", testsupport::icc_blocks(testsupport::grey_profile())},
      {"zeros", testsupport::icc_blocks(Bytes(132, 0))},
      {"a profile whose tags lie", testsupport::icc_blocks(lying)},
      {"a piece missing", missing},
      {"a piece twice", twice},
      {"pieces of two counts", counts},
      {"a number beyond the count", beyond},
      {"number 0", numbered_zero},
      {"an empty block", {Bytes{}}},
  };
  for (bool two_pass : {false, true}) {
    settings::set_two_pass_quantize(two_pass);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (two_pass ? ", two passes" : ", one pass"));
      JpegImage image = test_picture(64, 40, 3);
      image.app2 = c.blocks;
      const Bytes bytes = encode_jpeg(image);
      ASSERT_FALSE(bytes.empty());
      const JpegDecode ref = decode_jpeg_quantized(bytes, two_pass);
      ASSERT_TRUE(ref.ok) << ref.error;
      shown.clear();
      const size_t blocks = platform::heap_state.live_blocks;
      EXPECT_EQ(read(bytes), decode::ReadStatus::ok);
      ASSERT_EQ(shown.size(), 1u);
      expect_library_decode(shown[0], ref);
      expect_released(blocks);
      EXPECT_EQ(err_text(), "");
    }
  }
  // A CMYK file's colours are not those of an RGB profile: it reads as without one.
  settings::set_two_pass_quantize(false);
  JpegImage cmyk = cmyk_picture(48, 32, false);
  shown.clear();
  EXPECT_EQ(read(encode_jpeg(cmyk)), decode::ReadStatus::ok);
  cmyk.app2 = testsupport::icc_blocks(wide);
  EXPECT_EQ(read(encode_jpeg(cmyk)), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[1].pixels == shown[0].pixels);
  EXPECT_TRUE(shown[1].palette == shown[0].palette);
}

TEST_F(JpegReader, AProfileTheHeapCannotHoldIsIgnored) {
  // The pieces of a profile are held in the program's heap while the
  // header is read; with no room for them the picture is shown as stored.
  JpegImage image = test_picture(32, 24, 3);
  const Bytes plain = encode_jpeg(image);
  Bytes huge = testsupport::prophoto_profile();
  huge.resize(40 * 65519, 0);  // the profile's own size field says what it is
  image.app2 = testsupport::icc_blocks(huge);
  const Bytes bytes = encode_jpeg(image);
  platform::MachineProfile profile;
  profile.conv_cap = 1 << 20;
  machine(profile);
  install_sink();
  const JpegDecode ref = decode_jpeg_quantized(plain, false);
  const size_t blocks = platform::heap_state.live_blocks;
  EXPECT_EQ(read(bytes), decode::ReadStatus::ok);
  ASSERT_EQ(shown.size(), 1u);
  expect_library_decode(shown[0], ref);
  expect_released(blocks);
}

}  // namespace
