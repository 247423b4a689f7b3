// The guarded heap and its consistency check.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "support/program_test.h"

namespace {

using skimmo_test::ProgramTest;

class HeapTest : public ProgramTest {};

TEST_F(HeapTest, IntactBlocksPassTheCheck) {
  void* a = platform::heap_alloc(10);
  void* b = platform::heap_calloc(5, 7);
  std::memset(a, 0xFF, 10);
  EXPECT_TRUE(platform::heap_check());
  EXPECT_EQ(static_cast<uint8_t*>(b)[34], 0);
  platform::heap_free(a);
  platform::heap_free(b);
  platform::heap_free(nullptr);
  EXPECT_TRUE(platform::heap_check());
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(HeapTest, AWriteBehindOrBeforeABlockIsFound) {
  for (int offset : {10, 11, 25, -1, -16}) {
    machine({});
    auto* block = static_cast<uint8_t*>(platform::heap_alloc(10));
    void* other = platform::heap_alloc(3);
    block[offset] ^= 0x5A;
    EXPECT_FALSE(platform::heap_check()) << offset;
    block[offset] ^= 0x5A;
    EXPECT_TRUE(platform::heap_check()) << offset;
    platform::heap_free(other);
    platform::heap_free(block);
  }
}

TEST_F(HeapTest, ADamagedHeapEndsTheRunWithCode1) {
  auto* block = static_cast<uint8_t*>(platform::heap_alloc(4));
  block[4] = 0;
  int status = run([] {
    if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err_text(), "Heap corrupted.");
}

TEST_F(HeapTest, TheConventionalMemoryCapBoundsFreeSpaceAndAllocations) {
  platform::MachineProfile p;
  p.conv_cap = 100000;
  machine(p);
  uint32_t before = platform::heap_free_bytes();
  EXPECT_LE(before, 100000u);
  void* a = platform::heap_alloc(50000);
  ASSERT_NE(a, nullptr);
  EXPECT_LT(platform::heap_free_bytes(), before - 50000 + 1);
  EXPECT_EQ(platform::heap_alloc(60000), nullptr);
  platform::heap_free(a);
  EXPECT_EQ(platform::heap_free_bytes(), before);
}

TEST_F(HeapTest, AbsurdSizesFail) {
  EXPECT_EQ(platform::heap_alloc(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(platform::heap_calloc(SIZE_MAX / 2, 4), nullptr);
}

}  // namespace
