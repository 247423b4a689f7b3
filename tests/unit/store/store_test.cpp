// The image store: the choice of kind and its thresholds, row transfers in
// every kind and in any order, the swap file's place and its removal, and
// release.
#include "store/store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <numeric>

#include "decode/decode.h"
#include "platform/platform.h"
#include "support/program_test.h"

namespace {

class Store : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    store::store_init();
    saved_temp_ = std::getenv("TEMP") ? std::getenv("TEMP") : "";
    had_temp_ = std::getenv("TEMP") != nullptr;
    setenv("TEMP", temp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_temp_)
      setenv("TEMP", saved_temp_.c_str(), 1);
    else
      unsetenv("TEMP");
    ProgramTest::TearDown();
  }
  // A machine whose conventional memory is this small, so that images go to the swap file.
  void small_memory(int64_t bytes) {
    platform::MachineProfile profile;
    profile.conv_cap = bytes;
    machine(profile);
    store::store_init();
  }
  void image(int16_t width, int16_t height) {
    decode::imageInfo.width = width;
    decode::imageInfo.height = height;
    row_buffer_.assign(size_t(width) * 10, 0);
    decode::imageInfo.rowBuffer = row_buffer_.data();
  }
  // Puts every row in `order`, each filled with a value of its own, and reads them all back.
  void round_trip(const std::vector<int16_t>& order) {
    const decode::ImageInfo& info = decode::imageInfo;
    std::vector<uint8_t> row(size_t(info.width));
    for (int16_t r : order) {
      std::iota(row.begin(), row.end(), uint8_t(r * 3));
      store::put_row(row.data(), r);
    }
    for (int16_t r = 0; r < info.height; ++r) {
      ASSERT_EQ(store::get_row(r), 0) << "row " << r;
      std::iota(row.begin(), row.end(), uint8_t(r * 3));
      ASSERT_TRUE(std::equal(row.begin(), row.end(), info.rowBuffer)) << "row " << r;
    }
  }
  std::vector<int16_t> shuffled(int16_t height) {
    std::vector<int16_t> order;
    for (int pass : {0, 4, 2, 1})
      for (int16_t r = int16_t(pass); r < height; r = int16_t(r + (pass == 0 || pass == 4 ? 8
                                                                   : pass == 2            ? 4
                                                                                          : 2)))
        order.push_back(r);
    return order;
  }
  bool host_exists(const std::string& dos_path) {
    struct stat st {};
    std::string host = platform::dos_to_host(dos_path);
    return !host.empty() && stat(host.c_str(), &st) == 0;
  }
  skimmo_test::TempDir temp_;
  std::string saved_temp_;
  bool had_temp_ = false;
  std::vector<uint8_t> row_buffer_;
};

TEST_F(Store, DriversAreAbsent) {
  EXPECT_EQ(store::storeState.xmsVersion, -1);
  EXPECT_EQ(store::storeState.emsPresent, -1);
  EXPECT_EQ(store::xms_available_kb(), 0);
  EXPECT_EQ(store::ems_available_kb(), 0);
}

TEST_F(Store, ConventionalMemoryWhenTheImageLeavesEnoughFree) {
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
}

TEST_F(Store, RowsReadBackUnderTheirOwnNumberInEveryKind) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swap file" : "memory");
    if (swap) small_memory(30000);
    image(237, 53);
    ASSERT_EQ(store::store_create(237 * 53), 0);
    EXPECT_EQ(store::storeState.storeKind,
              swap ? store::StoreKind::swap_file : store::StoreKind::memory);
    std::vector<int16_t> bottom_up;
    for (int16_t r = 52; r >= 0; --r) bottom_up.push_back(r);
    round_trip(bottom_up);
    round_trip(shuffled(53));
    // Reading back is repeatable, in any order, as often as the viewer likes.
    round_trip({});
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
    store::get_row(r);
    EXPECT_TRUE(std::equal(zero.begin(), zero.end(), decode::imageInfo.rowBuffer));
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
  const std::string path = store::storeState.swapPath;
  // The decoding screen names the file, in TEMP ...
  EXPECT_EQ(path.rfind(store::swap_directory(), 0), 0u);
  EXPECT_GT(path.size(), store::swap_directory().size());
  // ... whose name is already gone, so that no way out can leave it behind.
  EXPECT_TRUE(store::storeState.swapUnlinked);
  EXPECT_FALSE(host_exists(path));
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

TEST_F(Store, SwapDirectoryFromTempOrTheCurrentDirectory) {
  std::string dos = platform::host_to_dos(temp_.path());
  setenv("TEMP", dos.c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  setenv("TEMP", (dos + "\\").c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  // A host path is taken to the drive that holds it.
  setenv("TEMP", temp_.path().c_str(), 1);
  EXPECT_EQ(store::swap_directory(), dos + "\\");
  unsetenv("TEMP");
  std::string current = platform::dos_current_directory();
  EXPECT_EQ(store::swap_directory(), current.back() == '\\' ? current : current + "\\");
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
