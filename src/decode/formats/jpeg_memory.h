#pragma once
// The JPEG library's memory for one decompression: the limit it is given
// and, beyond it, the backing store of its work arrays (XMS, EMS or a swap
// file, see jpeg_memory.cpp).

struct jpeg_common_struct;

namespace decode {

// Sets the library's memory limit: the free conventional memory now. What
// the library needs beyond it goes to the backing store.
void set_library_memory(jpeg_common_struct* cinfo);
// Gives back the XMS block that counts the library's arrays of `cinfo` (any
// decompression's when null), if one is held.
void release_library_memory(jpeg_common_struct* cinfo);

}  // namespace decode
