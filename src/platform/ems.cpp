// The LIM EMS 4.0 driver in host memory: detection through its device name,
// status, page frame, page counts, allocation, mapping and deallocation.
#include "platform/ems.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace platform {

EmsState ems_state;

namespace {

// Every call of interrupt 67h starts here.
bool enter() {
  check_break();
  ++ems_state.calls;
  return ems_state.installed;
}

EmsHandle* find_handle(uint16_t handle) {
  if (handle >= ems_state.handles.size()) return nullptr;
  EmsHandle& h = ems_state.handles[handle];
  return h.open ? &h : nullptr;
}

uint8_t* page_memory(const EmsMapping& m) {
  EmsHandle* h = find_handle(m.handle);
  if (!h || m.page >= h->pages || !h->memory) return nullptr;
  return h->memory.get() + size_t(m.page) * kEmsPageBytes;
}

uint8_t* physical_memory(int physical) {
  return ems_state.frame.data() + size_t(physical) * kEmsPageBytes;
}

// Writes what the frame shows back to the logical pages it shows. Only the
// physical pages written since the last mapping go back, so that of a page
// shown in two places the copy that was written wins.
void write_back_frame() {
  std::array<bool, kEmsPhysicalPages> written{};
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (const uint8_t* page = page_memory(ems_state.mapping[size_t(p)]))
      written[size_t(p)] = std::memcmp(page, physical_memory(p), kEmsPageBytes) != 0;
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (written[size_t(p)])
      std::memcpy(page_memory(ems_state.mapping[size_t(p)]), physical_memory(p), kEmsPageBytes);
}

// Shows the mapped logical pages in the frame again.
void fill_frame() {
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (const uint8_t* page = page_memory(ems_state.mapping[size_t(p)]))
      std::memcpy(physical_memory(p), page, kEmsPageBytes);
}

bool same(const EmsMapping& a, const EmsMapping& b) {
  return a.handle == b.handle && a.page == b.page;
}

}  // namespace

void ems_reset() {
  ems_state = {};
  int64_t bytes = machine().ems_bytes;
  if (bytes <= 0) return;
  ems_state.installed = true;
  ems_state.totalPages = uint16_t(std::min<int64_t>(bytes / kEmsPageBytes, 0xFFFF));
  ems_state.freePages = ems_state.totalPages;
  ems_state.handles.resize(kEmsHandles);
  ems_state.handles[0].open = true;  // the operating system's handle, without pages
  ems_state.frame.assign(kEmsFrameBytes, 0);
}

uint16_t ems_vector_segment() {
  check_break();
  return ems_state.installed ? kEmsDriverSegment : kNoDriverSegment;
}

std::array<char, 8> ems_name_field(uint16_t segment) {
  check_break();
  if (ems_state.installed && segment == kEmsDriverSegment) return ems_state.deviceName;
  // Anywhere else: the bytes of the BIOS, never a driver's name.
  return {};
}

EmsStatus ems_get_status() {
  if (!enter()) return EmsStatus::internal_error;
  return ems_state.status;
}

EmsStatus ems_get_frame_segment(uint16_t* segment) {
  *segment = 0;
  if (!enter()) return EmsStatus::internal_error;
  *segment = kEmsFrameSegment;
  return EmsStatus::none;
}

EmsStatus ems_get_page_counts(uint16_t* unallocated, uint16_t* total) {
  *unallocated = 0;
  *total = 0;
  if (!enter()) return EmsStatus::internal_error;
  *unallocated = ems_state.freePages;
  *total = ems_state.totalPages;
  return EmsStatus::none;
}

EmsStatus ems_allocate_pages(uint16_t pages, uint16_t* handle) {
  *handle = 0;
  if (!enter()) return EmsStatus::internal_error;
  if (pages == 0) return EmsStatus::zero_pages;
  if (pages > ems_state.totalPages) return EmsStatus::more_than_total;
  if (pages > ems_state.freePages) return EmsStatus::more_than_free;
  uint16_t number = 1;
  while (number < ems_state.handles.size() && ems_state.handles[number].open) ++number;
  if (number >= ems_state.handles.size()) return EmsStatus::out_of_handles;
  EmsHandle& h = ems_state.handles[number];
  h.memory.reset(static_cast<uint8_t*>(std::calloc(pages, kEmsPageBytes)));
  if (!h.memory) return EmsStatus::hardware_failure;  // the host has no memory to give
  h.open = true;
  h.pages = pages;
  ems_state.freePages = uint16_t(ems_state.freePages - pages);
  *handle = number;
  return EmsStatus::none;
}

EmsStatus ems_map_handle_page(uint8_t physical, uint16_t page, uint16_t handle) {
  if (!enter()) return EmsStatus::internal_error;
  EmsHandle* h = find_handle(handle);
  if (!h) return EmsStatus::invalid_handle;
  if (physical >= kEmsPhysicalPages) return EmsStatus::physical_page_range;
  if (page != kEmsUnmapped && page >= h->pages) return EmsStatus::logical_page_range;
  EmsMapping target{handle, page};
  if (page == kEmsUnmapped) target.handle = 0;
  EmsMapping& slot = ems_state.mapping[physical];
  bool aliased = false;
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (p != physical && page != kEmsUnmapped && same(ems_state.mapping[size_t(p)], target))
      aliased = true;
  // The page already shows there and nowhere else: the frame is up to date.
  if (same(slot, target) && !aliased) return EmsStatus::none;
  write_back_frame();
  slot = target;
  fill_frame();
  return EmsStatus::none;
}

EmsStatus ems_deallocate_pages(uint16_t handle) {
  if (!enter()) return EmsStatus::internal_error;
  EmsHandle* h = find_handle(handle);
  if (!h) return EmsStatus::invalid_handle;
  // Physical pages that showed its pages show nothing now.
  for (EmsMapping& m : ems_state.mapping)
    if (m.handle == handle && m.page != kEmsUnmapped) m = {};
  ems_state.freePages = uint16_t(ems_state.freePages + h->pages);
  h->memory.reset();
  h->pages = 0;
  h->open = handle == 0;  // the system's handle stays, without pages
  return EmsStatus::none;
}

EmsStatus ems_get_version(uint8_t* version) {
  *version = 0;
  if (!enter()) return EmsStatus::internal_error;
  *version = 0x40;
  return EmsStatus::none;
}

EmsStatus ems_get_handle_pages(uint16_t handle, uint16_t* pages) {
  *pages = 0;
  if (!enter()) return EmsStatus::internal_error;
  EmsHandle* h = find_handle(handle);
  if (!h) return EmsStatus::invalid_handle;
  *pages = h->pages;
  return EmsStatus::none;
}

uint8_t* ems_frame() {
  return ems_state.frame.empty() ? nullptr : ems_state.frame.data();
}

}  // namespace platform
