// The image store: the choice of place for each image, row transfers by
// kind, release, and the free-space figures of the information screens.
#include "store/store.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/image.h"
#include "platform/platform.h"
#include "store/drivers.h"

namespace store {

StoreState storeState;
uint16_t rows_put = 0;
uint16_t progress_step = 0;
StoreHooks storeHooks;

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The swap file: created in the swap directory with no name, so that
// nobody sees it and not even a killed run leaves it behind.
int create_swap_file() {
  int64_t available = int64_t(swap_available_kb()) * 1024;
  if (available <= storeState.storeSize) return -1;
  platform::File* file = platform::file_create_unnamed(swap_host_directory());
  if (!file) return -1;
  storeState.swapFile = file;
  storeState.swapPath = swap_directory();
  storeState.storeKind = StoreKind::swap_file;
  return 0;
}

// XMS, for drivers above version 2.00. The block holds at least one byte
// more than the image, which the moves of odd-length rows rely on.
int create_xms() {
  if (storeState.xmsVersion <= 0x0200) return -1;
  int64_t kb = int64_t(storeState.storeSize) / 1024 + 1;
  // The driver takes a 16-bit count: a larger image does not fit one block.
  if (kb > 0xFFFF) return -1;
  int16_t handle = xms_allocate(uint16_t(kb));
  if (handle == -1) return -1;
  xms_lock(handle);
  storeState.storeHandle = handle;
  storeState.storeKind = StoreKind::xms;
  return 0;
}

// EMS: the pages of the row layout under one handle, and the table that
// finds each row in them.
int create_ems() {
  if (storeState.emsPresent <= 0) return -1;
  const image::ImageInfo& info = image::imageInfo;
  const int32_t width = info.width, height = info.height;
  // A row must fit in one page and the table must stay below 64 KB.
  if (width < 0 || height < 0 || width > kEmsMaxRowBytes || height > kEmsMaxRows) return -1;
  uint16_t pages = ems_row_layout(width, height, nullptr);
  int16_t handle = ems_allocate(pages);
  if (handle == -1) return -1;
  storeState.storeKind = StoreKind::ems;
  storeState.storeHandle = handle;
  auto* table =
      static_cast<EmsRowEntry*>(platform::heap_alloc(size_t(height) * sizeof(EmsRowEntry)));
  if (!table) {
    store_release();  // the pages go back at once
    return -1;
  }
  ems_row_layout(width, height, table);
  storeState.emsTable = table;
  storeState.emsRows = height;
  storeState.emsWidth = width;
  return 0;
}

// One XMS move between conventional memory and the store's block; true when
// the driver did it.
bool xms_transfer(uint8_t* memory, uint32_t length, uint32_t offset, bool to_block) {
  platform::XmsMoveBlock move;
  move.length = length;
  if (to_block) {
    move.sourceAddress = memory;
    move.destHandle = uint16_t(storeState.storeHandle);
    move.destOffset = offset;
  } else {
    move.sourceHandle = uint16_t(storeState.storeHandle);
    move.sourceOffset = offset;
    move.destAddress = memory;
  }
  return xms_move(move) == 0;
}

// XMS moves take even lengths only. The even part of a transfer is moved
// straight; an odd last byte goes through the pair of bytes that holds it,
// so the byte behind it (the next row's first) is read back unchanged and
// rows put in any order keep each other intact.
int xms_put(const uint8_t* source, int16_t length, int32_t offset) {
  const uint32_t even = uint32_t(length) & ~1u;
  // The source is only read: a move from conventional memory does not write it.
  if (even > 0 && !xms_transfer(const_cast<uint8_t*>(source), even, uint32_t(offset), true))
    return 1;
  if (even == uint32_t(length)) return 0;
  uint8_t pair[2];
  const uint32_t at = uint32_t(offset) + even;
  if (!xms_transfer(pair, 2, at, false)) return 1;
  pair[0] = source[even];
  return xms_transfer(pair, 2, at, true) ? 0 : 1;
}

int xms_get(uint8_t* destination, int16_t length, int32_t offset) {
  const uint32_t even = uint32_t(length) & ~1u;
  if (even > 0 && !xms_transfer(destination, even, uint32_t(offset), false)) return 1;
  if (even == uint32_t(length)) return 0;
  uint8_t pair[2];
  if (!xms_transfer(pair, 2, uint32_t(offset) + even, false)) return 1;
  destination[even] = pair[0];
  return 0;
}

// The frame bytes of `length` bytes at `offset` in the image, with the row's
// page mapped into physical page 0; null when the bytes are not one row's or
// the mapping fails.
uint8_t* ems_bytes(int16_t length, int32_t offset) {
  const int32_t width = storeState.emsWidth;
  if (width <= 0) return nullptr;
  const int32_t row = offset / width, start = offset % width;
  if (row >= storeState.emsRows || start + length > width) return nullptr;
  const EmsRowEntry& entry = storeState.emsTable[row];
  if (ems_map_page(storeState.storeHandle, entry.page) != 0) return nullptr;
  uint8_t* frame = platform::ems_frame();
  return frame ? frame + entry.offset + start : nullptr;
}

}  // namespace

void store_init() {
  storeState.xmsVersion = xms_detect();
  storeState.emsFrameSegment = 0;
  storeState.emsPresent = ems_detect(&storeState.emsFrameSegment);
}

uint16_t ems_row_layout(int32_t width, int32_t height, EmsRowEntry* table) {
  uint16_t offset = 0, page = 0, pages = 0;
  for (int32_t r = 0; r < height; ++r) {
    if (table) table[r] = {offset, page};
    pages = uint16_t(page + 1);
    offset = uint16_t(offset + width);
    if (uint32_t(offset) + uint32_t(width) > 16384) {
      ++page;
      offset = 0;
    }
  }
  return pages;
}

std::string swap_host_directory() {
  // Never the image's folder: TEMP, else TMPDIR, else /tmp. A DOS path
  // names a drive; it is a path, never a name of the current directory.
  std::string dir = platform::env("TEMP");
  if (dir.empty()) dir = platform::env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  if (dir.front() == '/') return dir;
  if (dir.size() < 2 || dir[1] != ':') return "";
  return platform::own_path_to_host(dir);
}

std::string swap_directory() {
  std::string dir = platform::env("TEMP");
  if (dir.empty()) dir = platform::env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  if (dir.front() == '/') dir = platform::host_to_dos(dir);
  if (dir.empty() || !is_separator(dir.back())) dir += '\\';
  return dir;
}

int store_create(int32_t bytes) {
  // A store still held is given back first, so that a block, a handle or
  // the swap file cannot be lost by creating over it.
  store_release();
  storeState.storeSize = bytes;
  if (bytes < 0) return -1;

  // Conventional memory, when the image leaves enough of it free.
  int64_t free_bytes = int64_t(platform::heap_free_bytes());
  if (free_bytes - kMemoryReserve > int64_t(bytes)) {
    auto* block = static_cast<uint8_t*>(platform::heap_alloc(size_t(bytes)));
    if (block) {
      // Rows that no decoder puts (an image cut short) show as index 0, not
      // as whatever the memory held before.
      std::memset(block, 0, size_t(bytes));
      storeState.storeBlock = block;
      storeState.storeKind = StoreKind::memory;
      return 0;
    }
  }
  if (create_xms() == 0) return 0;
  if (create_ems() == 0) return 0;
  return create_swap_file();
}

int store_put(const uint8_t* source, int16_t length, int32_t offset) {
  if (length < 0 || offset < 0) return 1;
  switch (storeState.storeKind) {
    case StoreKind::memory:
      if (int64_t(offset) + length > storeState.storeSize) return 1;
      std::memcpy(storeState.storeBlock + offset, source, size_t(length));
      return 0;
    case StoreKind::xms:
      if (int64_t(offset) + length > storeState.storeSize) return 1;
      return xms_put(source, length, offset);
    case StoreKind::ems: {
      if (length == 0) return 0;
      uint8_t* frame = ems_bytes(length, offset);
      if (!frame) return 1;
      std::memcpy(frame, source, size_t(length));
      return 0;
    }
    case StoreKind::swap_file:
      // Written through at once, so that a full disk is seen at this row.
      if (platform::file_seek(storeState.swapFile, offset, SEEK_SET) &&
          platform::file_write(storeState.swapFile, source, size_t(length)) == size_t(length) &&
          platform::file_flush(storeState.swapFile))
        return 0;
      storeState.swapFailed = true;
      return 1;
    default:
      return 1;
  }
}

int store_get(uint8_t* destination, int16_t length, int32_t offset) {
  if (length < 0 || offset < 0) return 1;
  switch (storeState.storeKind) {
    case StoreKind::memory:
      if (int64_t(offset) + length > storeState.storeSize) return 1;
      std::memcpy(destination, storeState.storeBlock + offset, size_t(length));
      return 0;
    case StoreKind::xms:
      if (int64_t(offset) + length > storeState.storeSize) return 1;
      return xms_get(destination, length, offset);
    case StoreKind::ems: {
      if (length == 0) return 0;
      const uint8_t* frame = ems_bytes(length, offset);
      if (!frame) return 1;
      std::memcpy(destination, frame, size_t(length));
      return 0;
    }
    case StoreKind::swap_file: {
      // Rows no decoder put (an image cut short) lie past the file's end and
      // read as index 0, as in memory; a failed read is a failure.
      if (int64_t(offset) + length > storeState.storeSize) return 1;
      if (platform::file_seek(storeState.swapFile, offset, SEEK_SET)) {
        const size_t got = platform::file_read(storeState.swapFile, destination, size_t(length));
        if (!platform::file_error(storeState.swapFile)) {
          std::memset(destination + got, 0, size_t(length) - got);
          return 0;
        }
      }
      storeState.swapFailed = true;
      return 1;
    }
    default:
      return 1;
  }
}

void store_release() {
  switch (storeState.storeKind) {
    case StoreKind::memory:
      platform::heap_free(storeState.storeBlock);
      break;
    case StoreKind::xms:
      xms_unlock(storeState.storeHandle);
      xms_free(storeState.storeHandle);
      break;
    case StoreKind::ems:
      ems_free(storeState.storeHandle);
      platform::heap_free(storeState.emsTable);
      break;
    case StoreKind::swap_file:
      if (storeState.swapFile) platform::file_close(storeState.swapFile);
      break;
    default:
      break;
  }
  storeState.storeBlock = nullptr;
  storeState.emsTable = nullptr;
  storeState.emsRows = 0;
  storeState.emsWidth = 0;
  storeState.swapFile = nullptr;
  storeState.swapPath.clear();
  storeState.swapFailed = false;
  storeState.storeHandle = -1;
  storeState.storeKind = StoreKind::none;
}

void put_row(const uint8_t* pixels, int16_t row) {
  // Every decoder passes here for each row: a Ctrl-Break or a signal ends
  // even the longest decode at once.
  platform::poll_interrupt();
  const image::ImageInfo& info = image::imageInfo;
  if (row >= 0 && row < info.height) {
    store_put(pixels, info.width, int32_t(row) * info.width);
    ++rows_put;
  }
  // Images of fewer than 20 rows have no step: every row updates the bar.
  if ((progress_step == 0 || rows_put % progress_step == 0) && storeHooks.rows_stepped)
    storeHooks.rows_stepped();
}

int get_row(int16_t row, uint8_t* out) {
  const image::ImageInfo& info = image::imageInfo;
  return store_get(out, info.width, int32_t(row) * info.width);
}

int32_t xms_available_kb() {
  if (storeState.xmsVersion <= 0x0200) return 0;
  return int32_t(xms_query_free());
}

int32_t ems_available_kb() {
  if (storeState.emsPresent <= 0 || !ems_status_ok()) return 0;
  int32_t pages = ems_unallocated_pages();
  return pages < 0 ? 0 : pages * 16;
}

int32_t swap_available_kb() {
  std::string dir = swap_directory();
  char letter = platform::upper_case(dir[0]);
  if (letter < 'A' || letter > 'Z' || dir.size() < 2 || dir[1] != ':') return 0;
  const std::string host = swap_host_directory();
  if (host.empty()) return 0;
  // The file system that holds the swap directory, not the drive's root.
  uint32_t sectors = 0, bytes = 0, clusters = 0;
  if (!platform::host_free_space_of(host, &sectors, &bytes, &clusters)) return 0;
  uint64_t total = uint64_t(sectors) * bytes * clusters / 1024;
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
}

bool work_area_create(WorkArea* area, uint64_t bytes) {
  *area = {};
  if (bytes == 0 || bytes > SIZE_MAX / 2) return false;
  const uint64_t free_bytes = platform::heap_free_bytes();
  if (free_bytes > uint64_t(kMemoryReserve) && free_bytes - uint64_t(kMemoryReserve) > bytes) {
    auto* block = static_cast<uint8_t*>(platform::heap_calloc(1, size_t(bytes)));
    if (block) {
      *area = {block, size_t(bytes), false, {}};
      return true;
    }
  }
  platform::FileMemory file;
  if (!platform::file_memory_map(swap_directory(), size_t(bytes), &file)) return false;
  *area = {file.bytes, file.size, true, file};
  return true;
}

void work_area_done_with(const WorkArea& area, size_t offset, size_t length) {
  if (area.inFile) platform::file_memory_drop(area.file, offset, length);
}

void work_area_release(WorkArea* area) {
  if (area->inFile)
    platform::file_memory_unmap(&area->file);
  else
    platform::heap_free(area->bytes);
  *area = {};
}

void reset() {
  store_release();
  storeState = {};
  rows_put = 0;
  progress_step = 0;
}

}  // namespace store
