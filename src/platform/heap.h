#pragma once
// The program's heap (conventional memory). Every block carries guard bytes
// before and after it, so a consistency check can find a damaged heap.

#include <cstddef>
#include <cstdint>

namespace platform {

struct HeapState {
  size_t held_bytes = 0;  // bytes of live blocks, guards included
  size_t live_blocks = 0;
  void* first = nullptr;  // list of live blocks, newest first
  // The host memory of the last big block freed, kept for the next block of
  // about its size (an image store is freed and taken again image after
  // image), so that it is not faulted in afresh each time. Freed, as far as
  // the program's figures go.
  void* spare = nullptr;
  size_t spare_bytes = 0;
};
extern HeapState heap_state;

void heap_reset();  // frees every block still held: a fresh machine
// Allocates `size` bytes (0 allowed); null when the memory cannot be had.
void* heap_alloc(size_t size);
void* heap_calloc(size_t count, size_t size);
void heap_free(void* block);  // null is allowed
// True when every live block's guards are intact.
bool heap_check();
// Free conventional memory in bytes, as the program sees it.
uint32_t heap_free_bytes();

}  // namespace platform
