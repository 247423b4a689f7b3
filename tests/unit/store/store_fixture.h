#pragma once
// The store tests' fixture: a fresh program whose swap file goes to a
// temporary directory, machines that send images to each kind, and row
// round trips in any order.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "platform/platform.h"
#include "store/store.h"
#include "support/program_test.h"
#include "support/temp_dir.h"

namespace store_test {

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
  // A machine whose conventional memory is this small, so that images go to
  // XMS, EMS or (without those drivers, as unless told) the swap file.
  void small_memory(int64_t bytes, int64_t xms_bytes = 0, int64_t ems_bytes = 0) {
    platform::MachineProfile profile;
    profile.conv_cap = bytes;
    profile.xms_bytes = xms_bytes;
    profile.ems_bytes = ems_bytes;
    machine(profile);
    store::store_init();
  }
  void image(int16_t width, int16_t height) {
    image::imageInfo.width = width;
    image::imageInfo.height = height;
    row_buffer_.assign(size_t(width) * 10, 0);
  }
  // Puts every row in `order`, each filled with a value of its own, and reads them all back.
  void round_trip(const std::vector<int16_t>& order) {
    const image::ImageInfo& info = image::imageInfo;
    // One byte more than the row, as a decoder's buffer may hold behind it.
    std::vector<uint8_t> row(size_t(info.width) + 1);
    for (int16_t r : order) {
      std::iota(row.begin(), row.end(), uint8_t(r * 3));
      row.back() = 0xA5;
      store::put_row(row.data(), r);
    }
    row.pop_back();
    for (int16_t r = 0; r < info.height; ++r) {
      ASSERT_EQ(store::get_row(r, row_buffer_.data()), 0) << "row " << r;
      std::iota(row.begin(), row.end(), uint8_t(r * 3));
      ASSERT_TRUE(std::equal(row.begin(), row.end(), row_buffer_.begin())) << "row " << r;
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

// The machines that send an image of a few KB to each kind.
struct KindCase {
  const char* name;
  int64_t conv, xms, ems;  // conventional cap (-1 none), XMS and EMS bytes
  store::StoreKind kind;
};
inline constexpr int64_t kMB = 1024 * 1024;
// A cap of 25,000 bytes keeps every image out of conventional memory.
inline const KindCase kKinds[] = {
    {"memory", -1, 64 * kMB, 32 * kMB, store::StoreKind::memory},
    {"XMS", 25000, 64 * kMB, 32 * kMB, store::StoreKind::xms},
    {"EMS", 25000, 0, 32 * kMB, store::StoreKind::ems},
    {"swap file", 25000, 0, 0, store::StoreKind::swap_file},
};

}  // namespace store_test
