#pragma once
// Memory kept in an unnamed file on disk: the swap file's way of holding a
// picture that a library must see whole (one run of bytes) when it does not
// fit the machine's memory. What is written goes to the file; pages that
// are given back leave the process's memory while their contents stay in
// the file, so a picture of any size passes through a few pages at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

struct FileMemory {
  uint8_t* bytes = nullptr;  // the mapped run, zero-filled at first
  size_t size = 0;           // its length in bytes
};

// Every mapping still held, so that a fresh machine gives them back.
struct FileMemoryState {
  std::vector<FileMemory> held;
  int made = 0;  // mappings made on this machine
};
extern FileMemoryState file_memory_state;

// `bytes` of memory in an unnamed file of the DOS directory `dos_dir`, its
// blocks reserved on the disk at once (so that no write can find the disk
// full); false when the directory, the room or the mapping cannot be had.
bool file_memory_map(std::string_view dos_dir, size_t bytes, FileMemory* out);
// Gives back the pages that hold `length` bytes from `offset` (and a few
// before them): they leave the process's resident memory; their contents
// stay and read as before.
void file_memory_drop(const FileMemory& memory, size_t offset, size_t length);
void file_memory_unmap(FileMemory* memory);  // a memory never mapped is allowed
void file_memory_reset();                    // unmaps every mapping still held

}  // namespace platform
