// The guarded heap and its consistency check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app.h"
#include "support/program_test.h"

namespace {

using skimmo_test::ProgramTest;

// Exercises the guarded heap through its public calls and reads the result from heap_check,
// heap_free_bytes and the shared heap_state. Blocks are filled to their last byte, damaged just
// outside their bounds, or freed and asked for again. Tests that need a certain memory cap set it
// with machine() before their first allocation, because the free space they compare against
// depends on it.
class HeapTest : public ProgramTest {};

TEST_F(HeapTest, IntactBlocksPassTheCheck) {
  void* a = platform::heap_alloc(10);
  void* b = platform::heap_calloc(5, 7);
  std::memset(a, 0xFF, 10);
  EXPECT_TRUE(platform::heap_check());
  // 5 times 7 is 35 bytes, so index 34 is the last one and must be zeroed as well.
  EXPECT_EQ(static_cast<uint8_t*>(b)[34], 0);
  platform::heap_free(a);
  platform::heap_free(b);
  platform::heap_free(nullptr);
  EXPECT_TRUE(platform::heap_check());
  EXPECT_EQ(platform::heap_state.live_blocks, 0u);
}

TEST_F(HeapTest, AWriteBehindOrBeforeABlockIsFound) {
  // Offsets 10 to 25 are the sixteen bytes behind a 10-byte block, -16 to -1 the sixteen before
  // it; both ends of each range are tried.
  for (int offset : {10, 11, 25, -1, -16}) {
    machine({});
    auto* block = static_cast<uint8_t*>(platform::heap_alloc(10));
    void* other = platform::heap_alloc(3);
    // XOR with a nonzero value changes the byte whatever it held, and the same XOR restores it, so
    // the block is whole again before it is freed.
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
  // This means at most before - 50000: the block may cost more than its 50000 bytes, never less.
  EXPECT_LT(platform::heap_free_bytes(), before - 50000 + 1);
  EXPECT_EQ(platform::heap_alloc(60000), nullptr);
  platform::heap_free(a);
  EXPECT_EQ(platform::heap_free_bytes(), before);
}

TEST_F(HeapTest, AFreedBigBlockIsTakenAgainByTheNextOfItsSizeAndCountsAsFree) {
  platform::MachineProfile p;
  p.conv_cap = 64 << 20;
  struct Case {
    size_t freed, next;
    bool reused;  // the next block has the freed one's memory (the rest get fresh memory)
  };
  // freed      next       reused
  const Case cases[] = {
      {4 << 20, 4 << 20, true},  {4 << 20, 3 << 20, true},      {4 << 20, 1 << 20, false},
      {4 << 20, 8 << 20, false}, {512 << 10, 512 << 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.freed) + " then " + std::to_string(c.next));
    machine(p);
    const uint32_t before = platform::heap_free_bytes();
    void* freed = platform::heap_alloc(c.freed);
    ASSERT_NE(freed, nullptr);
    std::memset(freed, 0xAB, c.freed);
    platform::heap_free(freed);
    EXPECT_EQ(platform::heap_free_bytes(), before);  // kept memory is free memory
    // Only blocks from 1 MB up are kept as the spare, so the 512 KB case leaves none.
    EXPECT_EQ(platform::heap_state.spare != nullptr, c.freed >= (1 << 20));
    void* next = platform::heap_alloc(c.next);
    ASSERT_NE(next, nullptr);
    // No differing address is demanded of the other cases, as an allocator may hand out the same
    // address again.
    if (c.reused) {
      EXPECT_EQ(next, freed);
    }
    // Taken, or let go for a big block it does not fit: never two held.
    EXPECT_EQ(platform::heap_state.spare, nullptr);
    EXPECT_TRUE(platform::heap_check());
    std::memset(next, 0, c.next);  // the whole block is the caller's
    EXPECT_TRUE(platform::heap_check());
    platform::heap_free(next);
  }
  // A small block leaves the spare for the big one that follows it.
  machine(p);
  void* big = platform::heap_alloc(4 << 20);
  platform::heap_free(big);
  void* small = platform::heap_alloc(100);
  EXPECT_EQ(platform::heap_alloc(4 << 20), big);
  platform::heap_free(small);
}

TEST_F(HeapTest, AbsurdSizesFail) {
  EXPECT_EQ(platform::heap_alloc(SIZE_MAX - 8), nullptr);
  // The product does not fit in size_t, so it must be refused before a wrapped size is used.
  EXPECT_EQ(platform::heap_calloc(SIZE_MAX / 2, 4), nullptr);
}

}  // namespace
