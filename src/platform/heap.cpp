// The program heap: blocks with guard bytes on both sides, kept in a list so
// that the consistency check can walk them all.
#include "platform/heap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/machine.h"

namespace platform {

HeapState heap_state;

namespace {

constexpr uint64_t kMagic = 0x534B4D48454150ULL;  // marks a live block header
constexpr size_t kGuard = 16;                     // guard bytes on each side
constexpr uint8_t kGuardByte = 0xA5;

struct Header {
  uint64_t magic;
  size_t size;  // bytes asked for
  Header* prev;
  Header* next;
  uint8_t guard[kGuard];
};

uint8_t* data_of(Header* h) {
  return reinterpret_cast<uint8_t*>(h + 1);
}
Header* header_of(void* block) {
  return reinterpret_cast<Header*>(block) - 1;
}
size_t footprint(size_t size) {
  return sizeof(Header) + size + kGuard;
}

bool guards_intact(const Header* h) {
  if (h->magic != kMagic) return false;
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(h + 1) + h->size;
  for (size_t i = 0; i < kGuard; ++i)
    if (h->guard[i] != kGuardByte || tail[i] != kGuardByte) return false;
  return true;
}

// Memory the host can still give, in bytes.
uint64_t host_available() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

// Blocks from 1 MB on keep their host memory for the next block when freed.
constexpr size_t kSpareFrom = size_t(1) << 20;

void drop_spare() {
  std::free(heap_state.spare);
  heap_state.spare = nullptr;
  heap_state.spare_bytes = 0;
}

// Host memory of `bytes` for a new block: the spare when it fits and is
// not more than twice the size, else fresh memory (a big block that the
// spare does not fit lets it go first, so the two are never held at once).
void* host_block(size_t bytes) {
  HeapState& s = heap_state;
  if (s.spare && bytes <= s.spare_bytes && bytes * 2 >= s.spare_bytes) {
    void* memory = s.spare;
    s.spare = nullptr;
    s.spare_bytes = 0;
    return memory;
  }
  if (bytes >= kSpareFrom) drop_spare();
  return std::malloc(bytes);
}

}  // namespace

void heap_reset() {
  // The blocks of the machine being replaced go back to the host.
  for (auto* h = static_cast<Header*>(heap_state.first); h;) {
    Header* next = h->next;
    std::free(h);
    h = next;
  }
  drop_spare();
  heap_state = {};
}

void* heap_alloc(size_t size) {
  if (size > std::numeric_limits<size_t>::max() / 2) return nullptr;
  if (machine().conv_cap >= 0 && size > heap_free_bytes()) return nullptr;
  auto* h = static_cast<Header*>(host_block(footprint(size)));
  if (!h) return nullptr;
  h->magic = kMagic;
  h->size = size;
  std::memset(h->guard, kGuardByte, kGuard);
  std::memset(data_of(h) + size, kGuardByte, kGuard);
  h->prev = nullptr;
  h->next = static_cast<Header*>(heap_state.first);
  if (h->next) h->next->prev = h;
  heap_state.first = h;
  heap_state.held_bytes += footprint(size);
  ++heap_state.live_blocks;
  return data_of(h);
}

void* heap_calloc(size_t count, size_t size) {
  if (size != 0 && count > std::numeric_limits<size_t>::max() / 2 / size) return nullptr;
  void* block = heap_alloc(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void heap_free(void* block) {
  if (!block) return;
  Header* h = header_of(block);
  if (h->prev)
    h->prev->next = h->next;
  else
    heap_state.first = h->next;
  if (h->next) h->next->prev = h->prev;
  heap_state.held_bytes -= footprint(h->size);
  --heap_state.live_blocks;
  h->magic = 0;
  const size_t bytes = footprint(h->size);
  if (bytes >= kSpareFrom && bytes >= heap_state.spare_bytes) {
    drop_spare();
    heap_state.spare = h;
    heap_state.spare_bytes = bytes;
    return;
  }
  std::free(h);
}

bool heap_check() {
  size_t seen = 0;
  for (auto* h = static_cast<Header*>(heap_state.first); h; h = h->next) {
    if (!guards_intact(h)) return false;
    if (++seen > heap_state.live_blocks) return false;  // a damaged link
  }
  return seen == heap_state.live_blocks;
}

uint32_t heap_free_bytes() {
  uint64_t available = host_available();
  if (machine().conv_cap >= 0) {
    uint64_t cap = static_cast<uint64_t>(machine().conv_cap);
    available = cap > heap_state.held_bytes ? cap - heap_state.held_bytes : 0;
  }
  return available > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                          : static_cast<uint32_t>(available);
}

}  // namespace platform
