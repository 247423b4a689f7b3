#pragma once
// The JPEG library's memory for one decompression: the limit it is given
// and, beyond it, the backing store of its work arrays (XMS, EMS or a swap
// file, see jpeg_memory.cpp).

#include <cstddef>
#include <cstdint>

struct jpeg_common_struct;

namespace decode {

// The XMS block that counts the library's work arrays beyond its memory
// limit, held while the decompression that needed it lasts. Zero-filled:
// none held.
struct LibraryXms {
  bool held;       // a block is held
  int16_t handle;  // its XMS handle
  size_t bytes;    // its size
};

// Sets the library's memory limit: the free conventional memory now. What
// the library needs beyond it goes to the backing store.
void set_library_memory(jpeg_common_struct* cinfo);
// Where a decompression of the JPEG reader keeps its XMS block; null for a
// decompression that is not the reader's (jpeg_reader.cpp).
LibraryXms* library_xms_of(jpeg_common_struct* cinfo);

}  // namespace decode
