#pragma once
// The expanded-memory driver (LIM EMS 4.0), emulated in host memory with the
// size of the machine profile: 16 KB logical pages under handles, seen
// through a 64 KB page frame of four physical pages.
//
// The frame is a host buffer. Mapping a page writes the physical pages that
// were written back to the logical pages they show and then fills the frame
// again from the mapping, so a page mapped in two places reads the same
// after each mapping.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

// The driver's status codes, as it leaves them in AH (none: success).
enum class EmsStatus : uint8_t {
  none = 0x00,
  internal_error = 0x80,  // the driver's own software failed
  hardware_failure = 0x81,
  invalid_handle = 0x83,
  out_of_handles = 0x85,      // no handle is free
  more_than_total = 0x87,     // more pages asked for than the machine has
  more_than_free = 0x88,      // more pages asked for than are unallocated
  zero_pages = 0x89,          // function 43h cannot allocate 0 pages
  logical_page_range = 0x8A,  // the logical page is not under the handle
  physical_page_range = 0x8B,
};

inline constexpr uint32_t kEmsPageBytes = 16384;
inline constexpr int kEmsPhysicalPages = 4;
inline constexpr uint32_t kEmsFrameBytes = kEmsPageBytes * kEmsPhysicalPages;
inline constexpr int kEmsHandles = 255;  // handle 0 belongs to the operating system
inline constexpr uint16_t kEmsFrameSegment = 0xE000;
inline constexpr uint16_t kEmsDriverSegment = 0x0C80;  // where int 67h points with a driver
inline constexpr uint16_t kNoDriverSegment = 0xF000;   // the BIOS's bare interrupt return
inline constexpr uint16_t kEmsUnmapped = 0xFFFF;       // a physical page that shows nothing

// Host memory of one handle's pages, given back with free (had with calloc).
struct EmsFreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// One handle and its pages.
struct EmsHandle {
  bool open = false;
  uint16_t pages = 0;
  std::unique_ptr<uint8_t, EmsFreeDeleter> memory;  // pages * 16 KB; null when none
};

struct EmsMapping {
  uint16_t handle = 0;
  uint16_t page = kEmsUnmapped;  // logical page shown, kEmsUnmapped for none
};

struct EmsState {
  bool installed = false;  // an EMS driver handles interrupt 67h
  std::array<char, 8> deviceName = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};  // in its header
  EmsStatus status = EmsStatus::none;  // what function 40h answers
  uint16_t totalPages = 0;
  uint16_t freePages = 0;
  std::vector<EmsHandle> handles;  // by handle number; 0 is the system's
  std::array<EmsMapping, kEmsPhysicalPages> mapping;
  std::vector<uint8_t> frame;  // the page frame, kEmsFrameBytes
  uint32_t calls = 0;          // calls of interrupt 67h
};
extern EmsState ems_state;

// Sets up the driver from the machine profile (ems_bytes; 0 = no driver).
void ems_reset();

// DOS 35h for vector 67h: the segment of its handler.
uint16_t ems_vector_segment();
// The 8 bytes at offset 0Ah of `segment`: an EMS driver's device name.
std::array<char, 8> ems_name_field(uint16_t segment);

// Interrupt 67h. Without a driver every call answers internal_error.

// Function 40h: the driver's status.
EmsStatus ems_get_status();
// Function 41h: the segment of the page frame.
EmsStatus ems_get_frame_segment(uint16_t* segment);
// Function 42h: unallocated and total pages.
EmsStatus ems_get_page_counts(uint16_t* unallocated, uint16_t* total);
// Function 43h: a handle with `pages` logical pages.
EmsStatus ems_allocate_pages(uint16_t pages, uint16_t* handle);
// Function 44h: shows logical page `page` of `handle` at physical page
// `physical` (0 to 3); page FFFFh unmaps the physical page.
EmsStatus ems_map_handle_page(uint8_t physical, uint16_t page, uint16_t handle);
// Function 45h: gives back a handle and its pages (handle 0 keeps existing).
EmsStatus ems_deallocate_pages(uint16_t handle);
// Function 46h: the version, 40h for 4.0.
EmsStatus ems_get_version(uint8_t* version);
// Function 4Ch: the pages under a handle.
EmsStatus ems_get_handle_pages(uint16_t handle, uint16_t* pages);

// The page frame's 64 KB as the program reaches them at the frame segment.
uint8_t* ems_frame();

}  // namespace platform
