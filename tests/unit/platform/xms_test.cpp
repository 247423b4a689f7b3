// The XMS driver: its presence by the machine profile, version, free figures
// of a fragmented range, handles, locks, and moves with the driver's own
// error codes.
#include "platform/xms.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/platform.h"
#include "support/program_test.h"

namespace {

using platform::XmsError;
using platform::XmsMoveBlock;

// Drives the emulated XMS driver through its platform calls and compares the error codes, the
// figures and the moved bytes. A test starts on the default machine or picks a size with with_kb,
// then allocates blocks and works on them by handle. The driver's state is shared by all calls, so
// the expected free figures depend on the order of the allocations and frees before them. A block
// has to be unlocked as often as it was locked before it can be freed.
class Xms : public skimmo_test::ProgramTest {
 protected:
  // Builds a new machine whose extended memory is kb kilobytes; 0 gives one without the driver.
  // Call it before allocating, since handles belong to the machine they came from.
  void with_kb(int64_t kb) {
    platform::MachineProfile profile;
    profile.xms_bytes = kb * 1024;
    machine(profile);
  }
  // A refusal is recorded as a failure but does not stop the test, so the handle returned may then
  // be 0.
  uint16_t allocate(uint16_t kb) {
    uint16_t handle = 0;
    EXPECT_EQ(platform::xms_allocate_block(kb, &handle), XmsError::none) << kb << " KB";
    return handle;
  }
  // Returns the largest block first and the total second. The status is dropped, so a test that
  // cares about the error of a full memory calls the query itself.
  std::pair<uint16_t, uint16_t> free_kb() {
    uint16_t largest = 0, total = 0;
    platform::xms_query_free_memory(&largest, &total);
    return {largest, total};
  }
};

TEST_F(Xms, PresentWithTheProfilesSize) {
  // The default machine: 65535 KB.
  EXPECT_EQ(platform::xms_installation_check(), 0x80);
  uint16_t revision = 0;
  bool hma = true;
  EXPECT_EQ(platform::xms_get_version(&revision, &hma), 0x0300);
  EXPECT_NE(revision, 0);
  EXPECT_FALSE(hma);
  EXPECT_EQ(free_kb(), std::make_pair(uint16_t(65535), uint16_t(65535)));
  // More than 16 bits can say is reported as FFFFh.
  with_kb(200 * 1024);
  // 200 * 1024 is 204800 KB, which cut to 16 bits would read as 8192; the figures stop at the top
  // instead.
  EXPECT_EQ(free_kb(), std::make_pair(uint16_t(0xFFFF), uint16_t(0xFFFF)));
}

TEST_F(Xms, AbsentWhenTheProfileSaysZero) {
  with_kb(0);
  EXPECT_EQ(platform::xms_installation_check(), 0x00);
  EXPECT_EQ(platform::xms_get_version(), 0);
  // Starting values other than 0 show that the failing calls write zeros to their outputs.
  uint16_t handle = 7, largest = 1, total = 1;
  EXPECT_EQ(platform::xms_allocate_block(1, &handle), XmsError::not_implemented);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(platform::xms_query_free_memory(&largest, &total), XmsError::not_implemented);
  EXPECT_EQ(largest + total, 0);
}

TEST_F(Xms, LargestFreeBlockIsTheLargestGap) {
  with_kb(1000);
  // The blocks are laid one behind the other: a at 0 to 100 KB, b up to 400, c up to 600, which
  // leaves 400 KB at the end.
  uint16_t a = allocate(100), b = allocate(300), c = allocate(200);
  EXPECT_EQ(free_kb(), std::make_pair(uint16_t(400), uint16_t(400)));
  // Freeing b leaves gaps of 300 and 400 KB.
  EXPECT_EQ(platform::xms_free_block(b), XmsError::none);
  EXPECT_EQ(free_kb(), std::make_pair(uint16_t(400), uint16_t(700)));
  // A 350 KB block does not fit the 300 KB hole and goes behind c.
  uint16_t d = allocate(350);
  // d takes 600 to 950 KB, so b's old 300 KB gap and a tail of 50 KB remain.
  EXPECT_EQ(free_kb(), std::make_pair(uint16_t(300), uint16_t(350)));
  uint16_t handle = 0;
  // 350 KB are free in total, but a block has to be contiguous, so 301 is refused.
  EXPECT_EQ(platform::xms_allocate_block(301, &handle), XmsError::out_of_memory);
  // Locking is what yields a block's address, and the addresses prove the layout: c still begins
  // at 400 KB after b was freed, and d directly behind it at 600.
  uint32_t linear_a = 0, linear_c = 0, linear_d = 0;
  platform::xms_lock_block(a, &linear_a);
  platform::xms_lock_block(c, &linear_c);
  platform::xms_lock_block(d, &linear_d);
  EXPECT_EQ(linear_a, platform::kXmsBase);
  EXPECT_EQ(linear_c, platform::kXmsBase + 400 * 1024);
  EXPECT_EQ(linear_d, platform::kXmsBase + 600 * 1024);
  // Everything taken: the query answers A0h.
  allocate(300);
  // The 300 KB block went first because 50 KB placed in that gap would leave no room for it.
  allocate(50);
  uint16_t largest = 1, total = 1;
  EXPECT_EQ(platform::xms_query_free_memory(&largest, &total), XmsError::out_of_memory);
  EXPECT_EQ(largest + total, 0);
  // A block of 0 KB is still had.
  EXPECT_NE(allocate(0), 0);
}

TEST_F(Xms, HandlesRunOut) {
  std::vector<uint16_t> handles;
  // Blocks of 1 KB use up the handles long before the memory, so the refusal can only be about
  // handles.
  for (int i = 0; i < platform::kXmsHandles; ++i) handles.push_back(allocate(1));
  uint16_t handle = 0;
  EXPECT_EQ(platform::xms_allocate_block(1, &handle), XmsError::out_of_handles);
  platform::xms_free_block(handles[5]);
  EXPECT_EQ(platform::xms_allocate_block(1, &handle), XmsError::none);
  EXPECT_EQ(handle, handles[5]);  // the freed number comes back
}

TEST_F(Xms, LocksCountAndKeepABlock) {
  uint16_t h = allocate(4);
  uint32_t linear = 0;
  uint8_t locks = 0, free_handles = 0;
  uint16_t size = 0;
  // A fresh block has a lock count of 0, and unlocking it is an error instead of taking the count
  // below zero.
  EXPECT_EQ(platform::xms_unlock_block(h), XmsError::block_not_locked);
  EXPECT_EQ(platform::xms_lock_block(h, &linear), XmsError::none);
  EXPECT_EQ(platform::xms_lock_block(h, &linear), XmsError::none);
  EXPECT_EQ(platform::xms_get_handle_info(h, &locks, &free_handles, &size), XmsError::none);
  EXPECT_EQ(locks, 2);
  // The block asked about is itself in use, hence one less than the maximum.
  EXPECT_EQ(free_handles, platform::kXmsHandles - 1);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(platform::xms_free_block(h), XmsError::block_locked);
  // Two locks need two unlocks: with one still left, the block cannot be freed.
  platform::xms_unlock_block(h);
  EXPECT_EQ(platform::xms_free_block(h), XmsError::block_locked);
  platform::xms_unlock_block(h);
  EXPECT_EQ(platform::xms_free_block(h), XmsError::none);
  // The count has 8 bits.
  uint16_t g = allocate(1);
  // These 255 locks fill the count. One more has to be refused, because a count wrapping to 0
  // would make a locked block look free to release.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(platform::xms_lock_block(g, &linear), XmsError::none);
  EXPECT_EQ(platform::xms_lock_block(g, &linear), XmsError::lock_overflow);
}

TEST_F(Xms, BadHandlesAreRefused) {
  uint16_t h = allocate(1);
  uint32_t linear = 0;
  uint8_t locks = 0, free_handles = 0;
  uint16_t size = 0;
  // h is the only block, so h + 1 is a plausible number that nobody holds; 0 stands for
  // conventional memory in moves and is no handle here.
  for (uint16_t bad : {uint16_t(0), uint16_t(h + 1), uint16_t(0xFFFF)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(platform::xms_free_block(bad), XmsError::invalid_handle);
    EXPECT_EQ(platform::xms_lock_block(bad, &linear), XmsError::invalid_handle);
    EXPECT_EQ(platform::xms_unlock_block(bad), XmsError::invalid_handle);
    EXPECT_EQ(platform::xms_get_handle_info(bad, &locks, &free_handles, &size),
              XmsError::invalid_handle);
  }
  platform::xms_free_block(h);
  EXPECT_EQ(platform::xms_free_block(h), XmsError::invalid_handle);  // a second free
}

TEST_F(Xms, MovesBetweenConventionalMemoryAndBlocks) {
  uint16_t a = allocate(3), b = allocate(1);
  std::vector<uint8_t> out(2048), back(2048, 0);
  // The bytes run from 1 and wrap after 255, so the pattern repeats only every 256 bytes and data
  // that lands a few bytes off is noticed.
  std::iota(out.begin(), out.end(), uint8_t(1));
  // The fields are the length, then handle, offset and pointer of the source, then the same three
  // for the destination. With handle 0 the pointer is used, otherwise the offset into the block.
  XmsMoveBlock in{2048, 0, 0, out.data(), a, 10, nullptr};
  ASSERT_EQ(platform::xms_move_block(in), XmsError::none);
  // Block to block, then back to conventional memory.
  XmsMoveBlock across{1000, a, 10, nullptr, b, 24, nullptr};
  // This fills b to its last byte: 24 + 1000 = 1024.
  ASSERT_EQ(platform::xms_move_block(across), XmsError::none);
  XmsMoveBlock home{1000, b, 24, nullptr, 0, 0, back.data()};
  ASSERT_EQ(platform::xms_move_block(home), XmsError::none);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, back.begin()));
  // Overlapping moves in one block, either way, copy as through a buffer.
  XmsMoveBlock up{100, a, 10, nullptr, a, 60, nullptr};
  // Bytes 10 to 109 go to 60 to 159, so 60 to 109 are both source and destination. A simple
  // forward copy would overwrite them before reading them and repeat the first 50 bytes.
  ASSERT_EQ(platform::xms_move_block(up), XmsError::none);
  XmsMoveBlock read{200, a, 10, nullptr, 0, 0, back.data()};
  platform::xms_move_block(read);
  // Reading starts at offset 10: the first 50 bytes were not overwritten, and the moved 100 follow
  // them.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50, back.begin()));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, back.begin() + 50));
  // Conventional to conventional.
  std::vector<uint8_t> copy(4, 0);
  XmsMoveBlock plain{4, 0, 0, out.data(), 0, 0, copy.data()};
  EXPECT_EQ(platform::xms_move_block(plain), XmsError::none);
  EXPECT_EQ(copy, std::vector<uint8_t>(out.begin(), out.begin() + 4));
}

TEST_F(Xms, BadMovesAnswerTheirErrorAndMoveNothing) {
  uint16_t a = allocate(1);
  // The source is filled with 0x55 so that a byte moved by mistake stands out from the zeros of a
  // new block. It is two bytes longer than the 1 KB block, for the move that runs past the end.
  std::vector<uint8_t> buffer(1026, 0x55), kept(1026, 0);
  struct Case {
    const char* what;
    XmsMoveBlock move;
    XmsError error;
  };
  // Each move breaks a single rule, so the expected error does not depend on the order of the
  // driver's checks. For example, 4 bytes at offset 1022 would end at 1026 in a block of 1024.
  const Case cases[] = {
      {"odd length", {3, 0, 0, buffer.data(), a, 0, nullptr}, XmsError::invalid_length},
      {"odd length out", {1, a, 0, nullptr, 0, 0, kept.data()}, XmsError::invalid_length},
      {"bad source",
       {2, uint16_t(a + 1), 0, nullptr, a, 0, nullptr},
       XmsError::invalid_source_handle},
      {"source past the end",
       {4, a, 1022, nullptr, 0, 0, kept.data()},
       XmsError::invalid_source_offset},
      {"no source address", {2, 0, 0, nullptr, a, 0, nullptr}, XmsError::invalid_source_offset},
      {"bad destination",
       {2, 0, 0, buffer.data(), uint16_t(a + 1), 0, nullptr},
       XmsError::invalid_dest_handle},
      {"destination past the end",
       {1026, 0, 0, buffer.data(), a, 0, nullptr},
       XmsError::invalid_dest_offset},
      {"no destination address", {2, a, 0, nullptr, 0, 0, nullptr}, XmsError::invalid_dest_offset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::xms_move_block(c.move), c.error);
  }
  // The block still holds what it was given: zeros.
  XmsMoveBlock read{1024, a, 0, nullptr, 0, 0, kept.data()};
  ASSERT_EQ(platform::xms_move_block(read), XmsError::none);
  EXPECT_EQ(std::count(kept.begin(), kept.begin() + 1024, 0), 1024);
  // The last two bytes of a block can be moved; a 0 KB block takes a move of 0.
  XmsMoveBlock tail{2, a, 1022, nullptr, 0, 0, kept.data()};
  EXPECT_EQ(platform::xms_move_block(tail), XmsError::none);
  uint16_t empty = allocate(0);
  XmsMoveBlock none{0, empty, 0, nullptr, 0, 0, kept.data()};
  EXPECT_EQ(platform::xms_move_block(none), XmsError::none);
  // With no bytes in the block, even the smallest even length runs past its end.
  none.length = 2;
  EXPECT_EQ(platform::xms_move_block(none), XmsError::invalid_source_offset);
}

TEST_F(Xms, EveryCallCountsAndResetForgetsBlocks) {
  uint32_t before = platform::xms_state.calls;
  // This block is left allocated on purpose, so that the empty list after the reset means
  // something.
  allocate(8);
  platform::xms_get_version();
  EXPECT_EQ(platform::xms_state.calls, before + 2);
  EXPECT_EQ(platform::xms_installation_check(), 0x80);  // the multiplex check is no driver call
  EXPECT_EQ(platform::xms_state.calls, before + 2);
  platform::xms_reset();
  EXPECT_TRUE(platform::xms_state.blocks.empty());
  EXPECT_EQ(platform::xms_state.calls, 0u);
}

}  // namespace
