// The store's use of the XMS and EMS drivers: detection, the version and
// size rules of the XMS kind, the EMS row layout and its limits, what a
// failed table allocation gives back, the free figures, and release.
#include "store/drivers.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "store/store.h"
#include "store_fixture.h"
#include "support/gif_writer.h"

namespace {

using store_test::kMB;
using store_test::Store;

// Checks how the store picks and uses extended or expanded memory by setting up machines of
// different sizes, creating a store and comparing its state with the figures of the drivers. The
// fixture's small_memory sets the conventional, XMS and EMS bytes and has the drivers detected
// anew, so it comes before image and store_create. XMS is tried before EMS, and the swap file
// comes after both. Most tests end by releasing the store and checking that the drivers have
// everything back.
constexpr int64_t kXms = 65535LL * 1024;  // the default machine's extended memory

// Asks the driver directly instead of the store, so that pages the store has lost track of still
// show up as missing.
uint16_t ems_unallocated() {
  uint16_t free_pages = 0, total = 0;
  platform::ems_get_page_counts(&free_pages, &total);
  return free_pages;
}

// The store keeps its handle signed, with -1 for none, while the driver takes it unsigned. The
// result is 0 if the driver does not fill it in.
uint16_t ems_handle_pages(int16_t handle) {
  uint16_t pages = 0;
  platform::ems_get_handle_pages(uint16_t(handle), &pages);
  return pages;
}

TEST_F(Store, DetectionFindsTheDriversOfTheProfile) {
  // The default machine has both.
  EXPECT_EQ(store::storeState.xmsVersion, 0x0300);
  EXPECT_EQ(store::storeState.emsPresent, 1);
  EXPECT_EQ(store::storeState.emsFrameSegment, platform::kEmsFrameSegment);
  struct Case {
    int64_t xms, ems;
    int16_t version, ems_present;
  };
  // The other three combinations of drivers: EMS alone, XMS alone and neither. Both fields use -1
  // for a missing driver.
  for (Case c : {Case{0, 32 * kMB, -1, 1}, Case{kXms, 0, 0x0300, -1}, Case{0, 0, -1, -1}}) {
    SCOPED_TRACE(std::to_string(c.xms) + " " + std::to_string(c.ems));
    small_memory(-1, c.xms, c.ems);
    EXPECT_EQ(store::storeState.xmsVersion, c.version);
    EXPECT_EQ(store::storeState.emsPresent, c.ems_present);
    // Without a driver none of its functions is called, not even the version.
    if (c.xms == 0) {
      EXPECT_EQ(platform::xms_state.calls, 0u);
    }
    if (c.ems == 0) {
      EXPECT_EQ(platform::ems_state.calls, 0u);
    }
  }
}

TEST_F(Store, EmsNeedsItsNameAndAnswers) {
  // Interrupt 67h is handled, but the name field reads otherwise.
  platform::ems_state.deviceName[3] = 'Q';
  uint16_t segment = 0;
  // Compared as a difference, because detection in the set-up may already have called the driver.
  const uint32_t calls = platform::ems_state.calls;
  EXPECT_EQ(store::ems_detect(&segment), -1);
  EXPECT_EQ(platform::ems_state.calls, calls);  // interrupt 67h is not called
  // The name is put right first, so that the next refusal comes from the failing status alone.
  platform::ems_state.deviceName[3] = 'X';
  // A driver that fails its status call.
  platform::ems_state.status = platform::EmsStatus::hardware_failure;
  EXPECT_EQ(store::ems_detect(&segment), -1);
  EXPECT_EQ(store::ems_available_kb(), 0);
  platform::ems_state.status = platform::EmsStatus::none;
  EXPECT_EQ(store::ems_detect(&segment), 1);
  EXPECT_EQ(segment, platform::kEmsFrameSegment);
}

TEST_F(Store, DriverCallsAnswerAsTheStoreReliesOn) {
  small_memory(-1, 100 * 1024, 4 * 16384);
  // The machine has exactly 100 KB: one more is refused with -1, and the next line takes the whole
  // of it.
  EXPECT_EQ(store::xms_allocate(101), -1);
  int16_t x = store::xms_allocate(100);
  EXPECT_GT(x, 0);
  EXPECT_EQ(store::xms_query_free(), 0);
  uint8_t bytes[4] = {1, 2, 3, 4};
  // The store's wrappers pass the driver's code on as a number, with 0 for success; an odd length
  // is refused here.
  EXPECT_EQ(store::xms_move({3, 0, 0, bytes, uint16_t(x), 0, nullptr}), 0xA7);
  EXPECT_EQ(store::xms_move({4, 0, 0, bytes, uint16_t(x), 0, nullptr}), 0);
  EXPECT_EQ(store::xms_unlock(x), 0xAA);
  EXPECT_EQ(store::xms_lock(x), 0);
  // The order matters: a locked block cannot be freed, the unlock clears the way, and the second
  // free then finds no such handle.
  EXPECT_EQ(store::xms_free(x), 0xAB);
  EXPECT_EQ(store::xms_unlock(x), 0);
  EXPECT_EQ(store::xms_free(x), 0);
  EXPECT_EQ(store::xms_free(x), 0xA2);

  EXPECT_EQ(store::ems_unallocated_pages(), 4);
  EXPECT_EQ(store::ems_allocate(5), -1);
  // Asking for no pages fails just like asking for too many, so an empty request never yields a
  // handle.
  EXPECT_EQ(store::ems_allocate(0), -1);
  int16_t e = store::ems_allocate(4);
  EXPECT_GT(e, 0);
  EXPECT_EQ(store::ems_unallocated_pages(), 0);
  EXPECT_EQ(store::ems_map_page(e, 3), 0);
  // Pages of a handle count from 0, so four pages end at 3 and 4 is the first one outside.
  EXPECT_EQ(store::ems_map_page(e, 4), 0x8A);
  EXPECT_EQ(store::ems_map_page(int16_t(e + 1), 0), 0x83);
  store::ems_free(e);
  EXPECT_EQ(store::ems_unallocated_pages(), 4);
  // A freed handle gives the same code as one that was never opened.
  EXPECT_EQ(store::ems_map_page(e, 0), 0x83);
}

TEST_F(Store, XmsAboveVersionTwoOnly) {
  struct Case {
    int16_t version;
    store::StoreKind kind;
  };
  for (Case c : {Case{0x0200, store::StoreKind::ems}, Case{0x0201, store::StoreKind::xms},
                 Case{0x0300, store::StoreKind::xms}, Case{-1, store::StoreKind::ems}}) {
    SCOPED_TRACE(c.version);
    small_memory(25000, kXms, 32 * kMB);
    image(640, 480);
    // Overwrites the detected version after small_memory and before the create, so the driver
    // itself is unchanged and only the store's version rule decides.
    store::storeState.xmsVersion = c.version;
    ASSERT_EQ(store::store_create(640 * 480), 0);
    EXPECT_EQ(store::storeState.storeKind, c.kind);
    // The image is exactly 300 KB and the block gets one more, hence 301. With a version that is
    // too old the store reports 0, although the memory is there.
    EXPECT_EQ(store::xms_available_kb(), c.kind == store::StoreKind::xms ? 65535 - 301 : 0);
    store::store_release();
  }
}

TEST_F(Store, AnXmsBlockOfOneKilobyteMoreLockedUntilRelease) {
  small_memory(25000, kXms, 32 * kMB);
  for (int32_t size : {300000, 2048, 1}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(store::store_create(size), 0);
    ASSERT_EQ(store::storeState.storeKind, store::StoreKind::xms);
    const auto handle = uint16_t(store::storeState.storeHandle);
    uint8_t locks = 0, free_handles = 0;
    uint16_t kb = 0;
    ASSERT_EQ(platform::xms_get_handle_info(handle, &locks, &free_handles, &kb),
              platform::XmsError::none);
    // The extra kilobyte is added even to exact multiples: 300000 bytes give 292 + 1 = 293, 2048
    // give 3 and 1 gives 1.
    EXPECT_EQ(kb, size / 1024 + 1);
    // The release has to unlock before it frees, since the driver refuses to free a locked block
    // and the memory would stay taken.
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(store::xms_available_kb(), 65535 - kb);
    store::store_release();
    EXPECT_TRUE(platform::xms_state.blocks.empty());
    EXPECT_EQ(store::xms_available_kb(), 65535);
  }
}

TEST_F(Store, ImagesThatXmsCannotTakeGoOn) {
  // Not enough extended memory: EMS.
  small_memory(25000, 100 * 1024, 32 * kMB);
  image(640, 480);
  ASSERT_EQ(store::store_create(640 * 480), 0);
  // The image needs 301 KB and the machine has only 100.
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::ems);
  store::store_release();
  // More kilobytes than a 16-bit count holds are not asked for at all: a
  // wrapped count would give a block far too small.
  small_memory(25000, 200 * kMB, 0);
  // Without a usable directory the swap file cannot take the image either, so the refusal reaches
  // the caller.
  setenv("TEMP", "nowhere", 1);
  image(16384, 4096);
  // The size is 65536 KB, and with the extra one 65537, which would wrap to a block of 1 KB.
  EXPECT_EQ(store::store_create(16384 * 4096), -1);
  EXPECT_TRUE(platform::xms_state.blocks.empty());
  // Just below the limit a block is had.
  image(16383, 4096);
  // 65534 KB and the extra one make 65535, the largest count that 16 bits hold.
  ASSERT_EQ(store::store_create(65534 * 1024), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::xms);
}

TEST_F(Store, EmsRowLayout) {
  struct Case {
    int32_t width, height;
    uint16_t pages;
  };
  // Rows are never split, so a page takes 16384 / width of them, rounded down. At width 640 that
  // is 25, and 480 rows need 20 pages; at 5462 three rows would be 16386 bytes, so only two fit.
  // An image without rows needs no page, but rows of width 0 still get one.
  const Case cases[] = {
      {640, 480, 20}, {640, 25, 1}, {640, 26, 2}, {16384, 3, 3}, {8192, 4, 2},  {5462, 3, 2},
      {1, 16383, 1},  {0, 5, 1},    {100, 0, 0},  {16383, 2, 2}, {320, 200, 4}, {3, 16383, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::vector<store::EmsRowEntry> table(size_t(c.height));
    EXPECT_EQ(store::ems_row_layout(c.width, c.height, table.data()), c.pages);
    // Without a table only the pages are counted, so a caller can learn the number before it has
    // memory for the rows.
    EXPECT_EQ(store::ems_row_layout(c.width, c.height, nullptr), c.pages);
    // Every row inside one page, in row order, none on top of another.
    for (size_t r = 0; r < table.size(); ++r) {
      // A row may end exactly at the end of the page, as the one of 16384 bytes does.
      ASSERT_LE(table[r].offset + c.width, 16384) << r;
      if (r == 0) continue;
      if (table[r].page == table[r - 1].page) {
        // Within a page the rows are packed without gaps, and below a new page may only start at
        // offset 0 of the following one.
        ASSERT_EQ(table[r].offset, table[r - 1].offset + c.width) << r;
      } else {
        ASSERT_EQ(table[r].page, table[r - 1].page + 1) << r;
        ASSERT_EQ(table[r].offset, 0) << r;
      }
    }
  }
}

TEST_F(Store, Ems640By480) {
  small_memory(25000, 0, 32 * kMB);
  image(640, 480);
  ASSERT_EQ(store::store_create(640 * 480), 0);
  ASSERT_EQ(store::storeState.storeKind, store::StoreKind::ems);
  EXPECT_EQ(ems_handle_pages(store::storeState.storeHandle), 20);
  // 32 MB in pages of 16 KB make 2048.
  EXPECT_EQ(ems_unallocated(), 2048 - 20);
  EXPECT_EQ(store::ems_available_kb(), (2048 - 20) * 16);
  const store::EmsRowEntry* table = store::storeState.emsTable;
  ASSERT_NE(table, nullptr);
  // Row 24 is the last in its page: it ends at byte 16000, and the remaining 384 are too few for
  // another row.
  EXPECT_EQ(table[24].offset, 24 * 640);
  EXPECT_EQ(table[24].page, 0);
  EXPECT_EQ(table[25].offset, 0);
  EXPECT_EQ(table[25].page, 1);
  // 479 is 19 * 25 + 4, so the last row is the fifth one in page 19.
  EXPECT_EQ(table[479].offset, 4 * 640);
  EXPECT_EQ(table[479].page, 19);
  std::vector<int16_t> in_order(480);
  std::iota(in_order.begin(), in_order.end(), int16_t(0));
  round_trip(in_order);
  // A second pass in mixed order jumps between pages, which fails if a transfer relies on the page
  // mapped by the one before.
  round_trip(shuffled(480));
  store::store_release();
  EXPECT_EQ(ems_unallocated(), 2048);
  EXPECT_EQ(store::ems_available_kb(), 2048 * 16);
}

TEST_F(Store, EmsTakesRowsOfOnePageAndTablesBelow64K) {
  struct Case {
    int16_t width, height;
    int64_t conv;  // enough for the table, not for the image
    store::StoreKind kind;
  };
  // Two limits, each tried on both sides. A row of 16385 bytes no longer fits a page, and at 4
  // bytes per entry 16383 rows make a table of 65532 bytes, while 16384 would make 65536.
  const Case cases[] = {
      {16384, 1, 25000, store::StoreKind::ems},
      {16385, 1, 25000, store::StoreKind::swap_file},
      {3, 16383, 67000, store::StoreKind::ems},
      {3, 16384, 67000, store::StoreKind::swap_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    small_memory(c.conv, 0, 32 * kMB);
    image(c.width, c.height);
    // The width is widened first so that the product is formed in 32 bits.
    ASSERT_EQ(store::store_create(int32_t(c.width) * c.height), 0);
    EXPECT_EQ(store::storeState.storeKind, c.kind);
    if (c.kind == store::StoreKind::ems) {
      std::vector<int16_t> rows(size_t(c.height));
      std::iota(rows.begin(), rows.end(), int16_t(0));
      round_trip(rows);
    } else {
      EXPECT_EQ(ems_unallocated(), 2048);  // nothing was asked of EMS
    }
    store::store_release();
  }
}

TEST_F(Store, EmsWithoutEnoughPagesGoesOn) {
  small_memory(25000, 0, 100 * 1024);  // 6 pages; 640 x 480 needs 20
  image(640, 480);
  ASSERT_EQ(store::store_create(640 * 480), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::swap_file);
  // The refused request must not leave part of the pages allocated.
  EXPECT_EQ(ems_unallocated(), 6);
}

TEST_F(Store, AFailedTableAllocationGivesThePagesBack) {
  // Run once with the swap file to fall back on and once without, because the pages have to be
  // returned whether the create succeeds in the end or not.
  for (bool swap : {true, false}) {
    SCOPED_TRACE(swap ? "on to the swap file" : "nothing left");
    small_memory(1000, 0, 32 * kMB);  // the 1,920-byte table does not fit
    if (!swap) setenv("TEMP", "nowhere", 1);
    image(640, 480);
    EXPECT_EQ(store::store_create(640 * 480), swap ? 0 : -1);
    EXPECT_EQ(store::storeState.storeKind,
              swap ? store::StoreKind::swap_file : store::StoreKind::none);
    EXPECT_EQ(store::storeState.emsTable, nullptr);
    EXPECT_EQ(ems_unallocated(), 2048);
    // The total alone would not show a handle left open without pages, so the handle itself is
    // checked as well.
    EXPECT_FALSE(platform::ems_state.handles[1].open);
    store::store_release();
  }
}

TEST_F(Store, ReleasingTwiceDoesNothingTheSecondTime) {
  for (const store_test::KindCase& k : store_test::kKinds) {
    SCOPED_TRACE(k.name);
    small_memory(k.conv, k.xms, k.ems);
    image(64, 64);
    ASSERT_EQ(store::store_create(64 * 64), 0);
    ASSERT_EQ(store::storeState.storeKind, k.kind);
    store::store_release();
    // Taken after the first release, so any rise means that the second one went back to a driver
    // or the heap with a stale handle or pointer.
    const uint32_t xms_calls = platform::xms_state.calls, ems_calls = platform::ems_state.calls;
    const size_t blocks = platform::heap_state.live_blocks;
    store::store_release();
    EXPECT_EQ(platform::xms_state.calls, xms_calls);
    EXPECT_EQ(platform::ems_state.calls, ems_calls);
    EXPECT_EQ(platform::heap_state.live_blocks, blocks);
    EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
    EXPECT_EQ(store::storeState.storeHandle, -1);
    EXPECT_TRUE(platform::xms_state.blocks.empty());
    EXPECT_EQ(ems_unallocated(), k.ems / 16384);
  }
}

TEST_F(Store, CreatingOverAHeldStoreGivesItBackFirst) {
  for (const store_test::KindCase& k : store_test::kKinds) {
    SCOPED_TRACE(k.name);
    small_memory(k.conv, k.xms, k.ems);
    image(64, 64);
    ASSERT_EQ(store::store_create(64 * 64), 0);
    // Counted while the first store is held. The same figures after the second create show that
    // the first one was given back and not merely forgotten.
    const size_t blocks = platform::heap_state.live_blocks;
    const uint16_t pages = ems_unallocated();
    ASSERT_EQ(store::store_create(64 * 64), 0);
    EXPECT_EQ(store::storeState.storeKind, k.kind);
    EXPECT_EQ(platform::heap_state.live_blocks, blocks);
    EXPECT_EQ(ems_unallocated(), pages);
    // At most one, because only the XMS kind holds a block at all.
    EXPECT_LE(platform::xms_state.blocks.size(), 1u);
    store::store_release();
  }
}

TEST_F(Store, FailedTransfersInXmsAndEms) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // XMS: outside the image.
  small_memory(25000, kXms, 0);
  image(4, 3);
  ASSERT_EQ(store::store_create(12), 0);
  ASSERT_EQ(store::storeState.storeKind, store::StoreKind::xms);
  // The arguments are buffer, count and offset. The image has 4 * 3 = 12 bytes, so 4 at offset 8
  // just fit, while 4 at 9 or 5 at 8 would end at 13.
  EXPECT_EQ(store::store_put(bytes, 4, 8), 0);
  EXPECT_EQ(store::store_put(bytes, 4, 9), 1);
  EXPECT_EQ(store::store_get(bytes, 5, 8), 1);
  store::store_release();
  // EMS: outside the image, across a row, or a page that no longer maps.
  small_memory(25000, 0, 32 * kMB);
  image(4, 3);
  ASSERT_EQ(store::store_create(12), 0);
  ASSERT_EQ(store::storeState.storeKind, store::StoreKind::ems);
  EXPECT_EQ(store::store_put(bytes, 4, 8), 0);
  // Offset 12 would be the start of a fourth row, which the table does not have.
  EXPECT_EQ(store::store_put(bytes, 4, 12), 1);
  // Bytes 2 to 5 belong to rows 0 and 1. Rows can lie in different pages, so an EMS transfer has
  // to stay within one row.
  EXPECT_EQ(store::store_put(bytes, 4, 2), 1);
  // A transfer of nothing succeeds even in the middle of a row.
  EXPECT_EQ(store::store_put(bytes, 0, 2), 0);
  // Frees the pages behind the store's back, so that its handle is still set but no longer maps.
  platform::ems_deallocate_pages(uint16_t(store::storeState.storeHandle));
  EXPECT_EQ(store::store_put(bytes, 4, 0), 1);
  // A marker in the buffer shows whether the failed read has touched it.
  std::fill(row_buffer_.begin(), row_buffer_.end(), 0xEE);
  EXPECT_EQ(store::get_row(2, row_buffer_.data()), 1);
  EXPECT_EQ(row_buffer_[0], 0xEE);  // the previous contents stay
  // The release has to leave the store empty even though the driver no longer knows the handle.
  store::store_release();
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
}

// A 640 x 480 interlaced GIF through the load pipeline, on machines whose
// conventional memory cannot take it: the decoding screen names the kind,
// and every row reads back as the file has it.
TEST_F(Store, AGifDecodesToTheKindTheMachineOffers) {
  const int w = 640, h = 480;
  testsupport::GifFile file;
  file.screenWidth = w;
  file.screenHeight = h;
  file.globalPalette.resize(256 * 3);
  // Each entry gets its own number for red, green and blue, since i / 3 is the same for three
  // bytes in a row.
  for (size_t i = 0; i < file.globalPalette.size(); ++i) file.globalPalette[i] = uint8_t(i / 3);
  testsupport::GifImage picture;
  picture.width = w;
  picture.height = h;
  picture.interlaced = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.pixels.push_back(uint8_t(x / 5 + y * 7));
  // The pixels are listed from the top row down; the interlaced order exists only in the encoded
  // file. Each row differs from the next by 7, so rows stored in the wrong order are noticed.
  file.images.push_back(picture);
  testsupport::Bytes bytes = testsupport::encode_gif(file);
  temp_.write("big.gif", std::string(bytes.begin(), bytes.end()));

  struct Case {
    int64_t xms, ems;
    store::StoreKind kind;
    const char* line;
  };
  const Case cases[] = {
      {kXms, 32 * kMB, store::StoreKind::xms, "De-compressing image to XMS"},
      {0, 32 * kMB, store::StoreKind::ems, "De-compressing image to EMS"},
      {0, 0, store::StoreKind::swap_file, "De-compressing image to temporary file:  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // 200 KB of conventional memory is less than the 307,200 bytes of the image, so the store has
    // to go elsewhere.
    small_memory(200 * 1024, c.xms, c.ems);
    // The program's screens, with the stored rows kept instead of viewed.
    struct Keeping : decode::ScreenSink {
      testsupport::Bytes shown;
      store::StoreKind kind = store::StoreKind::none;
      // Called while the store still holds the image, so the kind and the rows have to be copied
      // here; after read_gif has returned there is nothing left to read.
      void show(int16_t, const uint8_t*, int16_t, uint8_t* rows) override {
        kind = store::storeState.storeKind;
        const image::ImageInfo& info = image::imageInfo;
        for (int16_t row = 0; row < info.height; ++row) {
          // The rows buffer is reused for each row, which is why its contents are appended before
          // the next read.
          store::get_row(row, rows);
          shown.insert(shown.end(), rows, rows + info.width);
        }
      }
    } sink;
    decode::set_reader_sink(&sink);
    EXPECT_EQ(decode::read_gif(temp_.file("big.gif"), 0), decode::ReadStatus::ok);
    // The sink is a local of this round, so the reader must let go of it before the round ends.
    decode::set_reader_sink(nullptr);
    EXPECT_EQ(sink.kind, c.kind);
    // Compared inside EXPECT_TRUE so that a failure does not print both whole images.
    EXPECT_TRUE(sink.shown == picture.pixels);
    // rfind from position 0 gives 0 only if the screen row begins with the text; whatever follows
    // it is ignored.
    EXPECT_EQ(row_text(0).rfind(c.line, 0), 0u) << row_text(0);
    // Nothing is held once the file is finished with.
    EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
    EXPECT_TRUE(platform::xms_state.blocks.empty());
    EXPECT_EQ(ems_unallocated(), c.ems / 16384);
  }
}

}  // namespace
