#pragma once
// The extended-memory driver (XMS 3.00), emulated in host memory with the
// size of the machine profile. Blocks are handed out from one linear range
// above the high memory area, so that the largest free block is the largest
// gap, as a real driver reports it.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

// The driver's error codes, as it leaves them in BL (none: AX was 1).
enum class XmsError : uint8_t {
  none = 0x00,
  not_implemented = 0x80,  // the function is not known
  out_of_memory = 0xA0,    // all extended memory is allocated
  out_of_handles = 0xA1,   // every handle is in use
  invalid_handle = 0xA2,
  invalid_source_handle = 0xA3,
  invalid_source_offset = 0xA4,  // also: the source range runs past the block
  invalid_dest_handle = 0xA5,
  invalid_dest_offset = 0xA6,  // also: the destination range runs past the block
  invalid_length = 0xA7,       // odd lengths are refused
  block_not_locked = 0xAA,
  block_locked = 0xAB,
  lock_overflow = 0xAC,
};

// The extended memory move structure of function 0Bh. A handle of 0 stands
// for conventional memory, reached through the address beside it (the host
// form of its segment:offset); other handles use the 32-bit byte offset.
struct XmsMoveBlock {
  uint32_t length = 0;                     // bytes to move; must be even
  uint16_t sourceHandle = 0;               // 0: conventional memory at sourceAddress
  uint32_t sourceOffset = 0;               // byte offset in the source block
  const uint8_t* sourceAddress = nullptr;  // conventional memory (handle 0)
  uint16_t destHandle = 0;                 // 0: conventional memory at destAddress
  uint32_t destOffset = 0;                 // byte offset in the destination block
  uint8_t* destAddress = nullptr;          // conventional memory (handle 0)
};

// Host memory of one block, given back with free (it is had with calloc, so
// that a large block costs nothing until it is written).
struct XmsFreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// One extended memory block.
struct XmsBlock {
  uint16_t handle = 0;
  uint32_t start_kb = 0;  // place in the driver's linear range
  uint32_t size_kb = 0;
  uint8_t locks = 0;  // lock count; the block may not be freed while it is locked
  std::unique_ptr<uint8_t, XmsFreeDeleter> memory;  // size_kb * 1024 bytes; null when 0
};

inline constexpr uint16_t kXmsVersion = 0x0300;   // XMS 3.00, in BCD
inline constexpr uint16_t kXmsRevision = 0x0100;  // the driver's own revision
inline constexpr int kXmsHandles = 32;            // handles the driver offers
// Linear address of the first byte of extended memory above the high memory area.
inline constexpr uint32_t kXmsBase = 0x110000;

struct XmsState {
  bool installed = false;        // the multiplex check answers 80h
  uint32_t total_kb = 0;         // extended memory the driver manages
  std::vector<XmsBlock> blocks;  // live blocks, by start address
  uint32_t calls = 0;            // calls of the driver's entry point
};
extern XmsState xms_state;

// Sets up the driver from the machine profile (xms_bytes; 0 = no driver).
void xms_reset();

// Multiplex interrupt 2Fh, AX 4300h: 80h in AL when a driver is installed.
uint8_t xms_installation_check();

// The functions below are the driver's entry point (AX 4310h gives its
// address); each counts as one call. Without a driver they answer
// not_implemented.

// Function 00h: the version (0300h), the driver's revision, whether an HMA exists.
uint16_t xms_get_version(uint16_t* revision = nullptr, bool* hma = nullptr);
// Function 08h: the largest free block and the total free, in KB, each
// capped at FFFFh as a 16-bit register holds them. out_of_memory when none is free.
XmsError xms_query_free_memory(uint16_t* largest_kb, uint16_t* total_kb);
// Function 09h: allocates a block of `size_kb` (0 is allowed); its handle in `handle`.
XmsError xms_allocate_block(uint16_t size_kb, uint16_t* handle);
// Function 0Ah: frees a block; a locked block stays.
XmsError xms_free_block(uint16_t handle);
// Function 0Bh: copies `length` bytes; overlapping ranges are copied as if
// through a buffer.
XmsError xms_move_block(const XmsMoveBlock& move);
// Function 0Ch: locks a block; its 32-bit linear address in `linear`.
XmsError xms_lock_block(uint16_t handle, uint32_t* linear);
// Function 0Dh: unlocks a block.
XmsError xms_unlock_block(uint16_t handle);

// The bytes of a locked block, as a program running in a 32-bit mode
// reaches them at the block's linear address; null when `handle` is not a
// locked block of at least 1 KB. Not a driver function: no call is counted.
uint8_t* xms_locked_bytes(uint16_t handle);
// Function 0Eh: a block's lock count and size, and the handles still free.
XmsError xms_get_handle_info(uint16_t handle, uint8_t* locks, uint8_t* free_handles,
                             uint16_t* size_kb);

}  // namespace platform
