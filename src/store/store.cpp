// The image store: the choice of place for each image, row transfers by
// kind, release, and the free-space figures of the information screens.
#include "store/store.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "decode/decode.h"
#include "platform/platform.h"

namespace store {

StoreState storeState;
uint16_t rows_put = 0;
uint16_t progress_step = 0;

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The swap file: created in the swap directory, its name removed at once
// where the host allows it, so that not even a killed run leaves it behind.
int create_swap_file() {
  int64_t available = int64_t(swap_available_kb()) * 1024;
  if (available <= storeState.storeSize) return -1;
  std::string path = swap_directory();
  platform::File* file = platform::file_create_unique(path);
  if (!file) return -1;
  storeState.swapFile = file;
  storeState.swapPath = path;
  storeState.swapUnlinked = platform::file_unlink_open(file, path);
  storeState.storeKind = StoreKind::swap_file;
  return 0;
}

}  // namespace

void store_init() {
  // No XMS or EMS driver is reached yet: both detections answer absent.
  storeState.xmsVersion = -1;
  storeState.emsPresent = -1;
}

std::string swap_directory() {
  std::string dir = platform::env("TEMP");
  if (dir.empty()) {
    dir = platform::dos_current_directory();
  } else if (dir.front() == '/') {
    dir = platform::host_to_dos(dir);
  }
  if (dir.empty() || !is_separator(dir.back())) dir += '\\';
  return dir;
}

int store_create(int32_t bytes) {
  storeState.storeKind = StoreKind::none;
  storeState.storeHandle = -1;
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
  // XMS (version above 2.00) and EMS come here once their drivers exist;
  // their detection answers absent, so neither is tried.
  return create_swap_file();
}

int store_put(const uint8_t* source, int16_t length, int32_t offset) {
  if (length < 0 || offset < 0) return 1;
  switch (storeState.storeKind) {
    case StoreKind::memory:
      if (int64_t(offset) + length > storeState.storeSize) return 1;
      std::memcpy(storeState.storeBlock + offset, source, size_t(length));
      return 0;
    case StoreKind::swap_file:
      if (!platform::file_seek(storeState.swapFile, offset, SEEK_SET)) return 1;
      return platform::file_write(storeState.swapFile, source, size_t(length)) == size_t(length)
                 ? 0
                 : 1;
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
    case StoreKind::swap_file:
      if (!platform::file_seek(storeState.swapFile, offset, SEEK_SET)) return 1;
      return platform::file_read(storeState.swapFile, destination, size_t(length)) > 0 ? 0 : 1;
    default:
      return 1;
  }
}

void store_release() {
  switch (storeState.storeKind) {
    case StoreKind::memory:
      platform::heap_free(storeState.storeBlock);
      break;
    case StoreKind::swap_file:
      if (storeState.swapFile) {
        if (!storeState.swapUnlinked)
          platform::file_unlink_open(storeState.swapFile, storeState.swapPath);
        platform::file_close(storeState.swapFile);
      }
      break;
    default:
      break;
  }
  storeState.storeBlock = nullptr;
  storeState.swapFile = nullptr;
  storeState.swapPath.clear();
  storeState.swapUnlinked = false;
  storeState.storeHandle = -1;
  storeState.storeKind = StoreKind::none;
}

void put_row(const uint8_t* pixels, int16_t row) {
  const decode::ImageInfo& info = decode::imageInfo;
  if (row >= 0 && row < info.height) {
    store_put(pixels, info.width, int32_t(row) * info.width);
    ++rows_put;
  }
  // Images of fewer than 20 rows have no step: every row updates the bar.
  if (progress_step == 0 || rows_put % progress_step == 0) decode::update_progress();
}

int get_row(int16_t row) {
  const decode::ImageInfo& info = decode::imageInfo;
  return store_get(info.rowBuffer, info.width, int32_t(row) * info.width);
}

int32_t xms_available_kb() {
  return 0;
}
int32_t ems_available_kb() {
  return 0;
}

int32_t swap_available_kb() {
  std::string dir = swap_directory();
  char letter = char(std::toupper(static_cast<unsigned char>(dir[0])));
  if (letter < 'A' || letter > 'Z' || dir.size() < 2 || dir[1] != ':') return 0;
  uint32_t sectors = 0, bytes = 0, clusters = 0;
  if (!platform::dos_free_space(letter - 'A' + 1, &sectors, &bytes, &clusters)) return 0;
  uint64_t total = uint64_t(sectors) * bytes * clusters / 1024;
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
}

void reset() {
  store_release();
  storeState = {};
  rows_put = 0;
  progress_step = 0;
}

}  // namespace store
