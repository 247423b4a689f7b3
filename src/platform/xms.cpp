// The XMS 3.00 driver in host memory: handles, locks, moves and the free
// figures of a first-fit allocator over one linear range.
#include "platform/xms.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace platform {

// Emulates an extended-memory driver. A list of blocks in xms_state maps out one linear range in
// KB, while the bytes of each block live in a host allocation of their own. Free space is worked
// out from the gaps in that list on demand, so no separate free list has to be kept in step.
// xms_reset sets the size and the installed flag; the driver functions then pass through enter(),
// which counts the call and tells them whether to go on.
XmsState xms_state;

namespace {

// Every function of the entry point starts here.
bool enter() {
  check_break();
  ++xms_state.calls;
  return xms_state.installed;
}

// The result points into the vector, so it is good only until a block is inserted or erased.
XmsBlock* find_block(uint16_t handle) {
  if (handle == 0) return nullptr;
  for (XmsBlock& b : xms_state.blocks)
    if (b.handle == handle) return &b;
  return nullptr;
}

// Saturates instead of wrapping: 70000 KB is reported as 65535, not as 4464.
uint16_t cap16(uint32_t kb) {
  return kb > 0xFFFF ? 0xFFFF : uint16_t(kb);
}

// The free gaps of the linear range, in address order: start and size in KB.
struct Gap {
  uint32_t start_kb, size_kb;
};
// Relies on the blocks being sorted by start. With 100 KB in total and blocks at 0 (10 KB) and 30
// (20 KB), the gaps are 20 KB at 10 and 50 KB at 50.
std::vector<Gap> free_gaps() {
  std::vector<Gap> gaps;
  uint32_t at = 0;
  for (const XmsBlock& b : xms_state.blocks) {
    if (b.start_kb > at) gaps.push_back({at, b.start_kb - at});
    // A 0 KB block sits at 0 and may follow a larger block there; max keeps it from pulling the
    // position back.
    at = std::max(at, b.start_kb + b.size_kb);
  }
  if (xms_state.total_kb > at) gaps.push_back({at, xms_state.total_kb - at});
  return gaps;
}

// One side of a move: its host bytes for `length` bytes, or why it cannot be.
enum class Side { ok, bad_handle, bad_offset };
Side move_side(uint16_t handle, uint32_t offset, uint8_t* address, uint32_t length,
               uint8_t** bytes) {
  *bytes = nullptr;
  if (handle == 0) {
    // Conventional memory: the address must be real.
    if (!address) return Side::bad_offset;
    *bytes = address;
    return Side::ok;
  }
  XmsBlock* b = find_block(handle);
  if (!b) return Side::bad_handle;
  // Summed in 64 bits, since offset 0xFFFFFFFF plus length 2 would wrap to 1 in 32 bits and pass.
  if (uint64_t(offset) + length > uint64_t(b->size_kb) * 1024) return Side::bad_offset;
  if (b->memory) *bytes = b->memory.get() + offset;  // a 0 KB block takes 0 bytes at 0
  return Side::ok;
}

}  // namespace

void xms_reset() {
  // Drops all blocks, which frees their host memory and ends the use of their handles.
  xms_state = {};
  int64_t bytes = machine().xms_bytes;
  xms_state.installed = bytes > 0;
  xms_state.total_kb = bytes > 0 ? uint32_t(std::min<int64_t>(bytes / 1024, 0xFFFFFFFF)) : 0;
}

uint8_t xms_installation_check() {
  check_break();
  return xms_state.installed ? 0x80 : 0x00;
}

uint16_t xms_get_version(uint16_t* revision, bool* hma) {
  bool present = enter();
  if (revision) *revision = present ? kXmsRevision : 0;
  if (hma) *hma = false;  // the high memory area is not offered
  return present ? kXmsVersion : 0;
}

XmsError xms_query_free_memory(uint16_t* largest_kb, uint16_t* total_kb) {
  *largest_kb = 0;
  *total_kb = 0;
  if (!enter()) return XmsError::not_implemented;
  uint32_t largest = 0, total = 0;
  for (const Gap& g : free_gaps()) {
    largest = std::max(largest, g.size_kb);
    total += g.size_kb;
  }
  *largest_kb = cap16(largest);
  *total_kb = cap16(total);
  return total == 0 ? XmsError::out_of_memory : XmsError::none;
}

XmsError xms_allocate_block(uint16_t size_kb, uint16_t* handle) {
  *handle = 0;
  if (!enter()) return XmsError::not_implemented;
  // This limit also bounds the search for a number below, which ends at kXmsHandles at the latest.
  if (xms_state.blocks.size() >= size_t(kXmsHandles)) return XmsError::out_of_handles;
  // First fit; a block of 0 KB needs no room.
  uint32_t start = 0;
  bool placed = size_kb == 0;
  for (const Gap& g : free_gaps()) {
    if (placed) break;
    if (g.size_kb >= size_kb) {
      start = g.start_kb;
      placed = true;
    }
  }
  if (!placed) return XmsError::out_of_memory;
  XmsBlock block;
  if (size_kb > 0) {
    block.memory.reset(static_cast<uint8_t*>(std::calloc(size_kb, 1024)));
    // Nothing has been entered in the list yet, so there is nothing to undo.
    if (!block.memory) return XmsError::out_of_memory;
  }
  // The lowest handle number not in use.
  uint16_t number = 1;
  while (find_block(number)) ++number;
  block.handle = number;
  block.start_kb = start;
  block.size_kb = size_kb;
  // Inserting before the first block with a higher start keeps the address order that free_gaps
  // needs.
  auto at = std::find_if(xms_state.blocks.begin(), xms_state.blocks.end(),
                         [&](const XmsBlock& b) { return b.start_kb > start; });
  xms_state.blocks.insert(at, std::move(block));
  *handle = number;
  return XmsError::none;
}

XmsError xms_free_block(uint16_t handle) {
  if (!enter()) return XmsError::not_implemented;
  XmsBlock* b = find_block(handle);
  if (!b) return XmsError::invalid_handle;
  if (b->locks > 0) return XmsError::block_locked;
  // The pointer's distance from the vector's start is the index to erase; erasing also frees the
  // host memory.
  xms_state.blocks.erase(xms_state.blocks.begin() + (b - xms_state.blocks.data()));
  return XmsError::none;
}

XmsError xms_move_block(const XmsMoveBlock& move) {
  if (!enter()) return XmsError::not_implemented;
  if (move.length % 2 != 0) return XmsError::invalid_length;
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  // The source is checked before the destination, so its error wins when both are wrong.
  switch (move_side(move.sourceHandle, move.sourceOffset, const_cast<uint8_t*>(move.sourceAddress),
                    move.length, &from)) {
    case Side::bad_handle:
      return XmsError::invalid_source_handle;
    case Side::bad_offset:
      return XmsError::invalid_source_offset;
    case Side::ok:
      break;
  }
  switch (move_side(move.destHandle, move.destOffset, move.destAddress, move.length, &to)) {
    case Side::bad_handle:
      return XmsError::invalid_dest_handle;
    case Side::bad_offset:
      return XmsError::invalid_dest_offset;
    case Side::ok:
      break;
  }
  // A side in a 0 KB block leaves its pointer null, so a move of no bytes skips the copy.
  if (move.length > 0) std::memmove(to, from, move.length);
  return XmsError::none;
}

XmsError xms_lock_block(uint16_t handle, uint32_t* linear) {
  *linear = 0;
  if (!enter()) return XmsError::not_implemented;
  XmsBlock* b = find_block(handle);
  if (!b) return XmsError::invalid_handle;
  // The count has 8 bits; a 256th lock would wrap it to 0 and let xms_free_block release a block
  // in use.
  if (b->locks == 0xFF) return XmsError::lock_overflow;
  ++b->locks;
  *linear = kXmsBase + b->start_kb * 1024;
  return XmsError::none;
}

XmsError xms_unlock_block(uint16_t handle) {
  if (!enter()) return XmsError::not_implemented;
  XmsBlock* b = find_block(handle);
  if (!b) return XmsError::invalid_handle;
  if (b->locks == 0) return XmsError::block_not_locked;
  --b->locks;
  return XmsError::none;
}

uint8_t* xms_locked_bytes(uint16_t handle) {
  XmsBlock* b = find_block(handle);
  return b && b->locks > 0 ? b->memory.get() : nullptr;
}

XmsError xms_get_handle_info(uint16_t handle, uint8_t* locks, uint8_t* free_handles,
                             uint16_t* size_kb) {
  *locks = 0;
  *free_handles = 0;
  *size_kb = 0;
  if (!enter()) return XmsError::not_implemented;
  XmsBlock* b = find_block(handle);
  if (!b) return XmsError::invalid_handle;
  *locks = b->locks;
  *free_handles = uint8_t(kXmsHandles - int(xms_state.blocks.size()));
  *size_kb = cap16(b->size_kb);
  return XmsError::none;
}

}  // namespace platform
