// One GIF image's data into the store: the row orders, the symbol size
// check, a cut file, and the progress counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "decode/decode_internal.h"
#include "decode/lzw.h"
#include "decode_fixture.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace {

using namespace decode_test;

class GifDecode : public DecodeTest {
 protected:
  // A GIF whose data rows hold their own number (row k of the data is all k),
  // marked interlaced or not.
  Bytes numbered_rows(int width, int height, bool interlaced) {
    Bytes pixels;
    for (int k = 0; k < height; ++k) pixels.insert(pixels.end(), size_t(width), uint8_t(k));
    testsupport::GifFile file = one_image(width, height, pixels, 256);
    Bytes bytes = testsupport::encode_gif(file);
    if (interlaced) bytes[13 + 768 + 9] |= 0x40;
    return bytes;
  }
  // The data row that each image row holds.
  std::vector<int> rows_of(const Shown& s) {
    std::vector<int> rows;
    for (int r = 0; r < s.height; ++r) rows.push_back(s.pixels[size_t(r) * size_t(s.width)]);
    return rows;
  }
};

TEST_F(GifDecode, InterlacedRowsGoToTheirPasses) {
  struct Case {
    int height;
    std::vector<int> order;  // image row of each data row
  };
  const Case cases[] = {
      {8, {0, 4, 2, 6, 1, 3, 5, 7}},
      {3, {0, 2, 1}},
      {1, {0}},
      {2, {0, 1}},
      {5, {0, 4, 2, 1, 3}},
      {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    shown.clear();
    ASSERT_EQ(read_gif_bytes(numbered_rows(5, c.height, true)), decode::ReadStatus::ok);
    ASSERT_EQ(shown.size(), 1u);
    std::vector<int> expected(size_t(c.height));
    for (size_t k = 0; k < c.order.size(); ++k) expected[size_t(c.order[k])] = int(k);
    EXPECT_EQ(rows_of(shown[0]), expected);
  }
}

TEST_F(GifDecode, PlainRowsInOrderAndSurplusRowsDropped) {
  Bytes bytes = numbered_rows(3, 6, false);
  bytes[13 + 768 + 7] = 4;  // the descriptor now says 4 rows; the data has 6
  ASSERT_EQ(read_gif_bytes(bytes), decode::ReadStatus::ok);
  EXPECT_EQ(rows_of(shown[0]), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(GifDecode, MinimumCodeSizeOutsideTwoToEight) {
  for (uint8_t size : {0, 1, 9, 12, 255}) {
    SCOPED_TRACE(int(size));
    machine({});
    install_sink();
    Bytes bytes = testsupport::encode_gif(one_image(4, 4, pattern(4, 4, 4), 4));
    bytes[13 + 12 + 10] = size;
    EXPECT_EQ(read_gif_bytes(bytes), decode::ReadStatus::bad_symbol_size);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(screen_text().find("Percent Complete"), std::string::npos);
  }
  // The file ends where the size should be.
  Bytes bytes = testsupport::encode_gif(one_image(4, 4, pattern(4, 4, 4), 4));
  bytes.resize(13 + 12 + 10);
  EXPECT_EQ(read_gif_bytes(bytes), decode::ReadStatus::bad_symbol_size);
}

TEST_F(GifDecode, ACutFileShowsTheRowsItHas) {
  Bytes pixels = pattern(50, 40, 16);
  testsupport::GifFile file = one_image(50, 40, pixels);
  file.images[0].lzw.clearWhenFull = false;
  Bytes bytes = testsupport::encode_gif(file);
  bytes.resize(bytes.size() / 2);
  ASSERT_EQ(read_gif_bytes(bytes), decode::ReadStatus::unexpected_eof);
  ASSERT_EQ(shown.size(), 1u);
  // The top rows are there as they were; the rows never reached are index 0.
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 50 * 5, shown[0].pixels.begin()));
  EXPECT_TRUE(std::all_of(shown[0].pixels.end() - 50, shown[0].pixels.end(),
                          [](uint8_t v) { return v == 0; }));
}

TEST_F(GifDecode, BadCodesShowNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int>> codes;
    decode::ReadStatus status;
  };
  const Case cases[] = {
      {"clear, then clear + 2", {{16, 5}, {18, 5}}, decode::ReadStatus::bad_first_code},
      {"a code past the table", {{16, 5}, {3, 5}, {25, 5}}, decode::ReadStatus::bad_lzw_code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    testsupport::CodePacker packer;
    for (auto [code, bits] : c.codes) packer.put(code, bits);
    testsupport::GifFile file = one_image(4, 4, {}, 16);
    file.images[0].rawData = {4};
    Bytes blocks = testsupport::sub_blocks(packer.finish());
    file.images[0].rawData.insert(file.images[0].rawData.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(read_gif_bytes(testsupport::encode_gif(file)), c.status);
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(GifDecode, ProgressCountersAfterTheLastRow) {
  ASSERT_EQ(read_gif_bytes(numbered_rows(7, 200, false)), decode::ReadStatus::ok);
  EXPECT_EQ(store::progress_step, 10);
  EXPECT_EQ(store::rows_put, 201);
  EXPECT_EQ(decode::decodeState.progressState, 0);
  // The bar ended full: 39 cells, never 40.
  EXPECT_EQ(char_at(59, 14), 219);
  EXPECT_EQ(char_at(60, 14), 0xB3);
}

// A byte source that notes the free memory figures while the decoder reads.
class WatchedSource final : public decode::ByteSource {
 public:
  explicit WatchedSource(const Bytes& bytes) : inner_(bytes.data(), bytes.size()) {}
  size_t read(void* buffer, size_t size) override {
    note();
    return inner_.read(buffer, size);
  }
  int get_byte() override { return inner_.get_byte(); }
  bool seek(int64_t offset) override { return inner_.seek(offset); }
  uint32_t least_heap = UINT32_MAX;
  int32_t least_xms_kb = INT32_MAX;

 private:
  void note() {
    least_heap = std::min(least_heap, platform::heap_free_bytes());
    least_xms_kb = std::min(least_xms_kb, store::xms_available_kb());
  }
  decode::MemorySource inner_;
};

// The rows a reader gives, straight into the store, with the calls around them.
class StoringRows final : public decode::RowSink {
 public:
  void begin() override { ++begun; }
  void put(const uint8_t* pixels, int32_t row) override { store::put_row(pixels, int16_t(row)); }
  void end() override { ++ended; }
  int begun = 0, ended = 0;
};

TEST_F(GifDecode, TheTablesGoWhereTheMachineHasRoomAndAreCounted) {
  constexpr int kWidth = 300, kHeight = 120;
  const Bytes pixels = pattern(kWidth, kHeight, 256);
  const Bytes gif = testsupport::encode_gif(one_image(kWidth, kHeight, pixels, 256));
  // The image data: the min code size byte and the sub-blocks behind the
  // header, the global colour table and the image descriptor.
  const Bytes data(gif.begin() + 13 + 768 + 10, gif.end());
  // The plain tables and one row, as conventional memory must hold them.
  const uint32_t plain = uint32_t(sizeof(decode::lzw::CompactTables) + kWidth);
  const uint32_t fast = uint32_t(sizeof(decode::lzw::Tables));
  struct Case {
    const char* what;
    int64_t conv, xms;
    decode::LzwTablesPlace place;
    decode::ReadStatus status;
  };
  const Case cases[] = {
      {"XMS takes the fast tables", 200000, 1 << 20, decode::LzwTablesPlace::xms,
       decode::ReadStatus::ok},
      {"XMS too small: conventional memory", 200000, 32 << 10, decode::LzwTablesPlace::conventional,
       decode::ReadStatus::ok},
      {"no XMS, room for the fast tables", 200000, 0, decode::LzwTablesPlace::conventional,
       decode::ReadStatus::ok},
      {"no XMS, room for the plain tables only", plain + 4000, 0, decode::LzwTablesPlace::compact,
       decode::ReadStatus::ok},
      {"no room for the plain tables", sizeof(decode::lzw::CompactTables) - 100, 0,
       decode::LzwTablesPlace::none, decode::ReadStatus::insufficient_memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MachineProfile profile;
    profile.xms_bytes = c.xms;
    profile.ems_bytes = 1 << 20;
    profile.conv_cap = 20000;  // too little to keep the rows in conventional memory
    machine(profile);
    store::store_init();
    image::ImageInfo& info = image::imageInfo;
    info.width = kWidth;
    info.height = kHeight;
    // The rows go to XMS or EMS, so that the heap holds the decoder only.
    ASSERT_EQ(store::store_create(kWidth * kHeight), 0);
    ASSERT_NE(store::storeState.storeKind, store::StoreKind::memory);
    const int32_t xms_before = store::xms_available_kb();
    platform::MachineProfile capped = profile;
    capped.conv_cap = int64_t(platform::heap_state.held_bytes) + c.conv;
    platform::machine_state.profile = capped;
    // The reader's rows alone, for the image the descriptor told of.
    std::unique_ptr<decode::ImageReader> reader = decode::make_gif_reader({});
    auto* gif_reader = dynamic_cast<decode::GifReader*>(reader.get());
    ASSERT_NE(gif_reader, nullptr);
    info.flags = 0;
    decode::ImageHeader header(info);
    WatchedSource source(data);
    StoringRows rows;
    EXPECT_EQ(reader->rows(source, header, rows), c.status);
    EXPECT_EQ(gif_reader->tables_place(), c.place);
    // The bar begins with the tables, and ends whatever became of the image.
    EXPECT_EQ(rows.begun, c.place == decode::LzwTablesPlace::none ? 0 : 1);
    EXPECT_EQ(rows.ended, 1);
    if (c.status == decode::ReadStatus::ok) {
      Bytes stored(pixels.size());
      for (int row = 0; row < kHeight; ++row)
        store::store_get(&stored[size_t(row) * kWidth], kWidth, row * kWidth);
      EXPECT_EQ(stored, pixels);
    }
    // While decoding, the figures show what the decoder holds.
    const uint32_t conv_used = uint32_t(c.conv) - source.least_heap;
    switch (c.place) {
      case decode::LzwTablesPlace::xms:
        EXPECT_LE(xms_before - source.least_xms_kb, int32_t(fast / 1024) + 1);
        EXPECT_GE(xms_before - source.least_xms_kb, int32_t(fast / 1024));
        EXPECT_LT(conv_used, plain);
        break;
      case decode::LzwTablesPlace::conventional:
        EXPECT_GE(conv_used, fast + kWidth);
        EXPECT_EQ(source.least_xms_kb, xms_before);
        break;
      case decode::LzwTablesPlace::compact:
        EXPECT_GE(conv_used, plain);
        EXPECT_LT(conv_used, plain + 1000);
        break;
      default:
        break;
    }
    // Everything is given back.
    EXPECT_EQ(store::xms_available_kb(), xms_before);
    EXPECT_TRUE(platform::heap_check());
    store::store_release();
  }
}

}  // namespace
