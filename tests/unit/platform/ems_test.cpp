// The EMS driver: its presence and device name, status, frame, page counts,
// allocation limits, mapping through the frame, and deallocation, with the
// driver's own status codes.
#include "platform/ems.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "support/program_test.h"

namespace {

using platform::EmsStatus;

// Calls the EMS driver on machines of a chosen size and checks its status codes and what the page
// frame shows. A test allocates pages for a handle, maps one of the handle's logical pages into a
// physical page, 0 to 3, and then reads or writes it through the frame with at and fill.
// with_bytes starts a fresh machine, so it comes before the first allocate; tests without it run
// on the default one.
class Ems : public skimmo_test::ProgramTest {
 protected:
  void with_bytes(int64_t bytes) {
    platform::MachineProfile profile;
    profile.ems_bytes = bytes;
    machine(profile);
  }
  uint16_t allocate(uint16_t pages) {
    uint16_t handle = 0;
    // An EXPECT, since a fatal gtest check cannot be used in a function that returns a value.
    EXPECT_EQ(platform::ems_allocate_pages(pages, &handle), EmsStatus::none) << pages;
    return handle;
  }
  uint16_t unallocated() {
    uint16_t free_pages = 0, total = 0;
    platform::ems_get_page_counts(&free_pages, &total);
    return free_pages;
  }
  // Writes `value` over physical page `physical` of the frame.
  void fill(int physical, uint8_t value) {
    std::memset(platform::ems_frame() + physical * platform::kEmsPageBytes, value,
                platform::kEmsPageBytes);
  }
  uint8_t at(int physical, uint32_t offset = 0) {
    return platform::ems_frame()[physical * platform::kEmsPageBytes + offset];
  }
};

TEST_F(Ems, PresentWithTheProfilesSize) {
  // The default machine: 32 MB, 2048 pages.
  EXPECT_EQ(platform::ems_name_field(platform::ems_vector_segment()),
            (std::array<char, 8>{'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'}));
  EXPECT_EQ(platform::ems_get_status(), EmsStatus::none);
  uint16_t segment = 0, free_pages = 0, total = 0;
  EXPECT_EQ(platform::ems_get_frame_segment(&segment), EmsStatus::none);
  EXPECT_EQ(segment, platform::kEmsFrameSegment);
  EXPECT_EQ(platform::ems_get_page_counts(&free_pages, &total), EmsStatus::none);
  // 32 MB in pages of 16384 bytes is 2048, and nothing has been allocated yet, so free equals
  // total.
  EXPECT_EQ(free_pages, 2048);
  EXPECT_EQ(total, 2048);
  uint8_t version = 0;
  EXPECT_EQ(platform::ems_get_version(&version), EmsStatus::none);
  EXPECT_EQ(version, 0x40);
  ASSERT_NE(platform::ems_frame(), nullptr);
  // A size that is not a whole number of pages is rounded down.
  with_bytes(100 * 1024);
  EXPECT_EQ(unallocated(), 6);
}

TEST_F(Ems, AbsentWhenTheProfileSaysZero) {
  with_bytes(0);
  // Interrupt 67h points at the BIOS, whose bytes are no driver's name.
  EXPECT_EQ(platform::ems_vector_segment(), platform::kNoDriverSegment);
  EXPECT_EQ(platform::ems_name_field(platform::ems_vector_segment()), (std::array<char, 8>{}));
  EXPECT_NE(platform::ems_get_status(), EmsStatus::none);
  // Starts at 9 so that the 0 checked below must have been written by the failed call.
  uint16_t handle = 9;
  EXPECT_NE(platform::ems_allocate_pages(1, &handle), EmsStatus::none);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(platform::ems_frame(), nullptr);
}

TEST_F(Ems, AllocationLimits) {
  with_bytes(10 * 16384);
  uint16_t handle = 0;
  EXPECT_EQ(platform::ems_allocate_pages(0, &handle), EmsStatus::zero_pages);
  // 11 is over the ten pages the machine has; the 4 asked for below would fit in ten but not in
  // the three still free. The two cases have their own status.
  EXPECT_EQ(platform::ems_allocate_pages(11, &handle), EmsStatus::more_than_total);
  uint16_t a = allocate(7);
  EXPECT_EQ(unallocated(), 3);
  EXPECT_EQ(platform::ems_allocate_pages(4, &handle), EmsStatus::more_than_free);
  uint16_t b = allocate(3);
  EXPECT_NE(a, b);
  EXPECT_NE(a, 0);  // handle 0 is the system's
  uint16_t pages = 0;
  EXPECT_EQ(platform::ems_get_handle_pages(a, &pages), EmsStatus::none);
  EXPECT_EQ(pages, 7);
  EXPECT_EQ(platform::ems_deallocate_pages(a), EmsStatus::none);
  EXPECT_EQ(unallocated(), 7);
  EXPECT_EQ(platform::ems_get_handle_pages(a, &pages), EmsStatus::invalid_handle);
  // Handle 0 can be given back and still exists.
  EXPECT_EQ(platform::ems_deallocate_pages(0), EmsStatus::none);
  EXPECT_EQ(platform::ems_get_handle_pages(0, &pages), EmsStatus::none);
  EXPECT_EQ(pages, 0);
}

TEST_F(Ems, HandlesRunOut) {
  with_bytes(300 * 16384);
  // Counts from 1 because handle 0 already takes a place in the table. With 300 pages at one each,
  // the handles run out before the pages do.
  for (int i = 1; i < platform::kEmsHandles; ++i) allocate(1);
  uint16_t handle = 0;
  EXPECT_EQ(platform::ems_allocate_pages(1, &handle), EmsStatus::out_of_handles);
  platform::ems_deallocate_pages(17);
  EXPECT_EQ(platform::ems_allocate_pages(1, &handle), EmsStatus::none);
  // 17 is the one free handle, so it must be given out again.
  EXPECT_EQ(handle, 17);
}

TEST_F(Ems, BadHandlesAndPages) {
  uint16_t h = allocate(2);
  uint16_t pages = 0;
  struct Case {
    const char* what;
    uint8_t physical;
    uint16_t page, handle;
    EmsStatus status;
  };
  // Each case has one wrong argument, so the status points to that one. Handle 0 exists but holds
  // no pages, so even its page 0 is out of range rather than the handle invalid.
  const Case cases[] = {
      {"unknown handle", 0, 0, uint16_t(h + 1), EmsStatus::invalid_handle},
      {"handle past the table", 0, 0, 0x1234, EmsStatus::invalid_handle},
      {"page past the allocation", 0, 2, h, EmsStatus::logical_page_range},
      {"physical page 4", 4, 0, h, EmsStatus::physical_page_range},
      {"a page of handle 0", 0, 0, 0, EmsStatus::logical_page_range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ems_map_handle_page(c.physical, c.page, c.handle), c.status);
  }
  // The highest values still in range: physical page 3, and page 1 of two.
  EXPECT_EQ(platform::ems_map_handle_page(3, 1, h), EmsStatus::none);
  EXPECT_EQ(platform::ems_deallocate_pages(uint16_t(h + 1)), EmsStatus::invalid_handle);
  EXPECT_EQ(platform::ems_deallocate_pages(h), EmsStatus::none);
  EXPECT_EQ(platform::ems_deallocate_pages(h), EmsStatus::invalid_handle);  // a second time
  EXPECT_EQ(platform::ems_get_handle_pages(h, &pages), EmsStatus::invalid_handle);
  EXPECT_EQ(platform::ems_map_handle_page(0, 0, h), EmsStatus::invalid_handle);
}

TEST_F(Ems, PagesKeepWhatTheFrameShowedThem) {
  uint16_t a = allocate(3), b = allocate(1);
  for (uint16_t page = 0; page < 3; ++page) {
    // All three pages pass through physical page 0, so each mapping must put away what was written
    // for the page before it.
    ASSERT_EQ(platform::ems_map_handle_page(0, page, a), EmsStatus::none);
    EXPECT_EQ(at(0), 0);  // new pages hold zeros
    fill(0, uint8_t(10 + page));
  }
  ASSERT_EQ(platform::ems_map_handle_page(1, 0, b), EmsStatus::none);
  fill(1, 99);
  // Each page again, in another physical page.
  for (uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(platform::ems_map_handle_page(2, page, a), EmsStatus::none);
    EXPECT_EQ(at(2, 0), 10 + page);
    EXPECT_EQ(at(2, platform::kEmsPageBytes - 1), 10 + page);
  }
  // Physical page 0 still shows page 2 of a; page 1 still shows b.
  EXPECT_EQ(at(0), 12);
  EXPECT_EQ(at(1), 99);
  // A page shown in two places reads the same after the next mapping.
  fill(0, 42);
  // Physical page 2 has shown page 2 of a since the loop above, filled with 12. Mapping it again
  // must bring in the 42 written through physical page 0, not put the older 12 back over it.
  ASSERT_EQ(platform::ems_map_handle_page(2, 2, a), EmsStatus::none);
  EXPECT_EQ(at(2), 42);
  // Unmapping: what is written there goes nowhere.
  ASSERT_EQ(platform::ems_map_handle_page(3, platform::kEmsUnmapped, a), EmsStatus::none);
  fill(3, 7);
  ASSERT_EQ(platform::ems_map_handle_page(0, 0, b), EmsStatus::none);
  EXPECT_EQ(at(0), 99);
  ASSERT_EQ(platform::ems_map_handle_page(0, 1, a), EmsStatus::none);
  EXPECT_EQ(at(0), 11);
}

TEST_F(Ems, DeallocatedPagesComeBackEmpty) {
  // Two pages are all there is, so b must get the same ones a gave back, including the one filled
  // with 5.
  with_bytes(2 * 16384);
  uint16_t a = allocate(2);
  platform::ems_map_handle_page(0, 1, a);
  fill(0, 5);
  platform::ems_deallocate_pages(a);
  uint16_t b = allocate(2);
  platform::ems_map_handle_page(0, 1, b);
  EXPECT_EQ(at(0), 0);
}

TEST_F(Ems, ABrokenDriverAnswersItsStatus) {
  platform::ems_state.status = EmsStatus::hardware_failure;
  EXPECT_EQ(platform::ems_get_status(), EmsStatus::hardware_failure);
  // Read after the first status call, so that the difference counts the next call alone; a failing
  // driver counts it too.
  uint32_t before = platform::ems_state.calls;
  platform::ems_get_status();
  EXPECT_EQ(platform::ems_state.calls, before + 1);
}

}  // namespace
