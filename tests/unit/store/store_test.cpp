// The image store: the choice of kind and its thresholds, row transfers in
// every kind and in any order, the swap file's place and its removal, and
// release.
#include "store/store.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "decode/decode.h"
#include "platform/platform.h"
#include "store_fixture.h"

namespace {

using store_test::KindCase;
using store_test::kKinds;
using store_test::kMB;
using store_test::Store;

TEST_F(Store, DriversAbsentByTheProfileAreNeverCalled) {
  small_memory(30000);
  EXPECT_EQ(store::storeState.xmsVersion, -1);
  EXPECT_EQ(store::storeState.emsPresent, -1);
  EXPECT_EQ(store::xms_available_kb(), 0);
  EXPECT_EQ(store::ems_available_kb(), 0);
  image(100, 100);
  ASSERT_EQ(store::store_create(10000), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::swap_file);
  round_trip(shuffled(100));
  store::store_release();
  EXPECT_EQ(platform::xms_state.calls, 0u);
  EXPECT_EQ(platform::ems_state.calls, 0u);
}

TEST_F(Store, ConventionalMemoryWhenTheImageLeavesEnoughFree) {
  // Without drivers the next kind is the swap file; with them, XMS.
  small_memory(200000);
  int64_t free_bytes = platform::heap_free_bytes();
  // Just under the reserve: memory.
  ASSERT_EQ(store::store_create(int32_t(free_bytes - store::kMemoryReserve - 1)), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::memory);
  store::store_release();
  // Free less the reserve equal to the size is not more than it: the swap file.
  free_bytes = platform::heap_free_bytes();
  ASSERT_EQ(store::store_create(int32_t(free_bytes - store::kMemoryReserve)), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::swap_file);
  store::store_release();
  // Memory comes first even when XMS and EMS are there.
  small_memory(200000, 64 * 1024 * 1024, 32 * 1024 * 1024);
  free_bytes = platform::heap_free_bytes();
  ASSERT_EQ(store::store_create(int32_t(free_bytes - store::kMemoryReserve - 1)), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::memory);
  store::store_release();
  free_bytes = platform::heap_free_bytes();
  ASSERT_EQ(store::store_create(int32_t(free_bytes - store::kMemoryReserve)), 0);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::xms);
  store::store_release();
}

TEST_F(Store, RowsReadBackUnderTheirOwnNumberInEveryKind) {
  for (const KindCase& k : kKinds) {
    // Odd widths make XMS move the row's last byte on its own.
    for (int16_t width : {int16_t(237), int16_t(64), int16_t(1), int16_t(641)}) {
      SCOPED_TRACE(std::string(k.name) + ", width " + std::to_string(width));
      small_memory(k.conv, k.xms, k.ems);
      const int16_t height = 53;
      image(width, height);
      ASSERT_EQ(store::store_create(int32_t(width) * height), 0);
      EXPECT_EQ(store::storeState.storeKind, k.kind);
      std::vector<int16_t> bottom_up;
      for (int16_t r = height - 1; r >= 0; --r) bottom_up.push_back(r);
      round_trip(bottom_up);
      round_trip(shuffled(height));
      // Reading back is repeatable, in any order, as often as the viewer likes.
      round_trip({});
      store::store_release();
    }
  }
}

TEST_F(Store, AGetWritesNoMoreThanTheRow) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    small_memory(k.conv, k.xms, k.ems);
    image(7, 3);
    ASSERT_EQ(store::store_create(21), 0);
    ASSERT_EQ(store::storeState.storeKind, k.kind);
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 99};
    for (int16_t r = 0; r < 3; ++r) store::put_row(row, r);
    std::fill(row_buffer_.begin(), row_buffer_.end(), 0xEE);
    ASSERT_EQ(store::get_row(1, row_buffer_.data()), 0);
    EXPECT_TRUE(std::equal(row, row + 7, row_buffer_.begin()));
    EXPECT_EQ(row_buffer_[7], 0xEE);
    // Part of a row, from its middle.
    uint8_t part[3] = {};
    ASSERT_EQ(store::store_get(part, 3, 7 + 2), 0);
    EXPECT_EQ(part[0], 3);
    EXPECT_EQ(part[2], 5);
    store::store_release();
  }
}

TEST_F(Store, PutRowOutsideTheImageStoresNothing) {
  image(4, 3);
  ASSERT_EQ(store::store_create(12), 0);
  store::rows_put = 0;
  store::progress_step = 1;
  std::vector<uint8_t> row = {9, 9, 9, 9}, zero(4, 0);
  for (int16_t r : {int16_t(-1), int16_t(3), int16_t(-32768), int16_t(32767)})
    store::put_row(row.data(), r);
  EXPECT_EQ(store::rows_put, 0);
  for (int16_t r = 0; r < 3; ++r) {
    store::get_row(r, row_buffer_.data());
    EXPECT_TRUE(std::equal(zero.begin(), zero.end(), row_buffer_.begin()));
  }
  store::put_row(row.data(), 2);
  EXPECT_EQ(store::rows_put, 1);
}

TEST_F(Store, TransfersOutsideTheBlockFail) {
  image(4, 3);
  ASSERT_EQ(store::store_create(12), 0);
  uint8_t bytes[8] = {};
  EXPECT_EQ(store::store_put(bytes, 4, 8), 0);
  EXPECT_EQ(store::store_put(bytes, 4, 9), 1);
  EXPECT_EQ(store::store_get(bytes, 4, -1), 1);
  EXPECT_EQ(store::store_get(bytes, -1, 0), 1);
  store::store_release();
  EXPECT_EQ(store::store_put(bytes, 4, 0), 1);
  EXPECT_EQ(store::store_get(bytes, 4, 0), 1);
}

TEST_F(Store, TheSwapFileHasNoNameOnDiskAndGoesWithRelease) {
  small_memory(30000);
  image(100, 100);
  ASSERT_EQ(store::store_create(10000), 0);
  ASSERT_EQ(store::storeState.storeKind, store::StoreKind::swap_file);
  // The decoding screen names where the file is, TEMP: the file has no
  // name there, so that no way out can leave it behind.
  EXPECT_EQ(store::storeState.swapPath, store::swap_directory());
  {
    DIR* d = opendir(temp_.path().c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) EXPECT_EQ(e->d_name[0], '.') << e->d_name;
    closedir(d);
  }
  round_trip(shuffled(100));
  store::store_release();
  EXPECT_TRUE(store::storeState.swapPath.empty());
  // Nothing is left in TEMP.
  DIR* d = opendir(temp_.path().c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++entries;
  closedir(d);
  EXPECT_EQ(entries, 0);
}

TEST_F(Store, SwapDirectoryFromTempElseTmpdirElseTmp) {
  std::string dos = platform::host_to_dos(temp_.path());
  setenv("TEMP", dos.c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  setenv("TEMP", (dos + "\\").c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  // A host path is taken to the drive that holds it.
  setenv("TEMP", temp_.path().c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  // Without TEMP: TMPDIR, else /tmp; never the current directory.
  unsetenv("TEMP");
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir ? tmpdir : "";
  setenv("TMPDIR", temp_.path().c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  unsetenv("TMPDIR");
  EXPECT_EQ(store::swap_directory(), platform::host_to_dos("/tmp") + "\\");
  if (tmpdir) setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(Store, NoSwapFileWithoutADriveToPutItOn) {
  small_memory(30000);
  setenv("TEMP", "nowhere", 1);  // no drive letter: no free space to be had
  EXPECT_EQ(store::swap_available_kb(), 0);
  EXPECT_EQ(store::store_create(10000), -1);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
  // Releasing after a failed create, or twice, does nothing.
  store::store_release();
  store::store_release();
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
  EXPECT_EQ(store::storeState.storeHandle, -1);
}

TEST_F(Store, SwapFileInAMissingDirectoryIsRefused) {
  small_memory(30000);
  setenv("TEMP", (platform::host_to_dos(temp_.path()) + "\\MISSING").c_str(), 1);
  EXPECT_EQ(store::store_create(10000), -1);
  EXPECT_EQ(store::storeState.storeKind, store::StoreKind::none);
}

TEST_F(Store, SwapSpaceIsTheDrivesFreeSpace) {
  uint32_t sectors = 0, bytes = 0, clusters = 0;
  std::string dir = store::swap_directory();
  ASSERT_TRUE(platform::dos_free_space(dir[0] - 'A' + 1, &sectors, &bytes, &clusters));
  EXPECT_EQ(store::swap_available_kb(), int32_t(uint64_t(sectors) * bytes * clusters / 1024));
  EXPECT_EQ(store::store_create(-1), -1);
}

}  // namespace

TEST_F(Store, AWorkAreaIsInMemoryWhenItFitsElseInAnUnnamedSwapFile) {
  struct Case {
    int64_t conv;
    bool in_file;
  } cases[] = {{-1, false}, {kMB / 2, true}};
  for (const Case& c : cases) {
    small_memory(c.conv);
    store::WorkArea area;
    ASSERT_TRUE(store::work_area_create(&area, 1 * kMB)) << c.conv;
    EXPECT_EQ(area.inFile, c.in_file) << c.conv;
    ASSERT_EQ(area.size, size_t(kMB));
    EXPECT_EQ(area.bytes[0] | area.bytes[area.size - 1], 0);
    for (size_t i = 0; i < area.size; ++i) area.bytes[i] = uint8_t(i % 251);
    // Given back as a reader passes on: read back unchanged.
    store::work_area_done_with(area, 0, area.size / 2);
    size_t wrong = 0;
    for (size_t i = 0; i < area.size; ++i) wrong += area.bytes[i] != uint8_t(i % 251);
    EXPECT_EQ(wrong, 0u) << c.conv;
    DIR* d = opendir(temp_.path().c_str());
    int entries = 0;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++entries;
    closedir(d);
    EXPECT_EQ(entries, 0) << "the swap file has no name";
    const size_t held = platform::heap_state.live_blocks;
    store::work_area_release(&area);
    EXPECT_EQ(area.bytes, nullptr);
    EXPECT_EQ(platform::heap_state.live_blocks, held - (c.in_file ? 0 : 1));
    EXPECT_TRUE(platform::file_memory_state.held.empty());
  }
}

TEST_F(Store, AWorkAreaNoPlaceCanHoldIsRefused) {
  small_memory(2 * kMB);
  setenv("TEMP", (temp_.path() + "/missing").c_str(), 1);
  store::WorkArea area;
  EXPECT_FALSE(store::work_area_create(&area, 4 * kMB));
  EXPECT_FALSE(store::work_area_create(&area, 0));
  EXPECT_EQ(area.bytes, nullptr);
  store::work_area_release(&area);  // allowed for an area never created
}

TEST_F(Store, RowsNoDecoderPutReadAsZeroFromTheSwapFile) {
  small_memory(30000);
  image(64, 160);
  ASSERT_EQ(store::store_create(64 * 160), 0);
  ASSERT_EQ(store::storeState.storeKind, store::StoreKind::swap_file);
  std::vector<uint8_t> row(64, 0x5C);
  store::put_row(row.data(), 3);
  for (int16_t r : {0, 3, 159}) {
    ASSERT_EQ(store::get_row(r, row_buffer_.data()), 0) << r;
    const uint8_t want = r == 3 ? 0x5C : 0;
    EXPECT_EQ(std::count(row_buffer_.begin(), row_buffer_.begin() + 64, want), 64) << r;
  }
  EXPECT_FALSE(store::storeState.swapFailed);
  // Past the image: a failure.
  EXPECT_EQ(store::store_get(row_buffer_.data(), 64, 64 * 160), 1);
}
