// The store's side of the XMS and EMS drivers: detection once at start-up,
// and the few calls that the store makes, with their answers reduced to what
// the store looks at.
#include "store/drivers.h"

#include <cstring>

#include "platform/platform.h"

namespace store {

namespace {

constexpr char kEmsDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

int code(platform::XmsError e) {
  return int(e);
}

}  // namespace

int16_t xms_detect() {
  if (platform::xms_installation_check() != 0x80) return -1;
  return int16_t(platform::xms_get_version());
}

uint16_t xms_query_free() {
  uint16_t largest = 0, total = 0;
  platform::xms_query_free_memory(&largest, &total);
  return largest;
}

int16_t xms_allocate(uint16_t kb) {
  uint16_t handle = 0;
  if (platform::xms_allocate_block(kb, &handle) != platform::XmsError::none) return -1;
  return int16_t(handle);
}

int xms_move(const platform::XmsMoveBlock& block) {
  return code(platform::xms_move_block(block));
}

int xms_lock(int16_t handle) {
  uint32_t linear = 0;  // not used: the store reaches the block by moves only
  return code(platform::xms_lock_block(uint16_t(handle), &linear));
}

int xms_unlock(int16_t handle) {
  return code(platform::xms_unlock_block(uint16_t(handle)));
}

int xms_free(int16_t handle) {
  return code(platform::xms_free_block(uint16_t(handle)));
}

int16_t ems_detect(uint16_t* frame_segment) {
  std::array<char, 8> name = platform::ems_name_field(platform::ems_vector_segment());
  if (std::memcmp(name.data(), kEmsDeviceName, sizeof kEmsDeviceName) != 0) return -1;
  if (!ems_status_ok()) return -1;
  uint16_t segment = 0;
  if (platform::ems_get_frame_segment(&segment) != platform::EmsStatus::none) return -1;
  *frame_segment = segment;
  return 1;
}

bool ems_status_ok() {
  return platform::ems_get_status() == platform::EmsStatus::none;
}

int32_t ems_unallocated_pages() {
  uint16_t unallocated = 0, total = 0;
  if (platform::ems_get_page_counts(&unallocated, &total) != platform::EmsStatus::none) return -1;
  return unallocated;
}

int16_t ems_allocate(uint16_t pages) {
  uint16_t handle = 0;
  if (platform::ems_allocate_pages(pages, &handle) != platform::EmsStatus::none) return -1;
  return int16_t(handle);
}

int ems_map_page(int16_t handle, uint16_t page) {
  return int(platform::ems_map_handle_page(0, page, uint16_t(handle)));
}

void ems_free(int16_t handle) {
  platform::ems_deallocate_pages(uint16_t(handle));
}

}  // namespace store
