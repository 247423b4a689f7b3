#pragma once
// The image store: where decoded rows live between decoding and display.
// One image at a time, in conventional memory, an XMS block, EMS pages or a
// temporary swap file. Rows are put and got by row number in any order.

#include <cstdint>
#include <string>

#include "platform/file_memory.h"

namespace platform {
struct File;
}

namespace store {

enum class StoreKind : uint8_t { none = 0, ems = 2, xms = 3, swap_file = 4, memory = 5 };

// Where one row lives in EMS: its byte offset in a 16 KB page and the page.
struct EmsRowEntry {
  uint16_t offset = 0;  // within the logical page
  uint16_t page = 0;    // logical page under the store's EMS handle
};
static_assert(sizeof(EmsRowEntry) == 4);

// The largest rows and row counts the EMS kind holds: a row must fit in one
// page, and the table of 4 bytes a row must stay below 64 KB.
inline constexpr int32_t kEmsMaxRowBytes = 16384;
inline constexpr int32_t kEmsMaxRows = 16383;

struct StoreState {
  StoreKind storeKind = StoreKind::none;
  int16_t storeHandle = -1;            // XMS or EMS handle; -1 when none
  int32_t storeSize = 0;               // bytes asked for at creation
  uint8_t* storeBlock = nullptr;       // the memory block (kind memory)
  platform::File* swapFile = nullptr;  // the swap file (kind swap file)
  std::string swapPath;     // its directory (the file has no name), shown by the decoding screen
  bool swapFailed = false;  // a write or read of the swap file failed: rows are wrong
  EmsRowEntry* emsTable = nullptr;  // the EmsRowTable (kind EMS), one entry a row
  int32_t emsRows = 0;              // rows the table describes
  int32_t emsWidth = 0;             // the row length it was laid out for
  int16_t xmsVersion = -1;          // XMS driver version, -1 when absent
  int16_t emsPresent = -1;          // 1 when an EMS driver answers, -1 otherwise
  uint16_t emsFrameSegment = 0;     // EMS page frame, set by the EMS detection
};
extern StoreState storeState;

// Progress counters that every decoder resets and put_row advances.
extern uint16_t rows_put;
extern uint16_t progress_step;

// Calls the store makes to the layer above it, installed at boot.
struct StoreHooks {
  void (*rows_stepped)() = nullptr;  // put_row reached a step of the decoding bar
};
extern StoreHooks storeHooks;

// Bytes that conventional memory must keep free beside an image stored there.
inline constexpr int64_t kMemoryReserve = 25000;

void store_init();
int store_create(int32_t bytes);  // 0, or -1 when no kind can take the image
int store_put(const uint8_t* source, int16_t length, int32_t offset);  // 0, or 1 on failure
int store_get(uint8_t* destination, int16_t length, int32_t offset);   // 0, or 1 on failure
void store_release();
void put_row(const uint8_t* pixels, int16_t row);
// Row `row` of the image into `out` (its width of bytes).
int get_row(int16_t row, uint8_t* out);
int32_t xms_available_kb();
int32_t ems_available_kb();
int32_t swap_available_kb();
// The EMS layout of `height` rows of `width` bytes, packed into 16 KB pages
// without crossing one: fills `table` when it is not null and answers the
// number of pages used (0 for no rows).
uint16_t ems_row_layout(int32_t width, int32_t height, EmsRowEntry* table);
// The directory the swap file goes to, in DOS form, ending in a separator:
// TEMP (a DOS path, or a host path taken to its drive), else TMPDIR, else /tmp.
std::string swap_directory();
// The same directory as a host path; "" when TEMP names no place.
std::string swap_host_directory();

// A run of bytes that a reader's library needs whole beside the image (a
// picture it decodes at once, an interlaced image it puts together): in
// conventional memory when it fits there beside the reserve, else in an
// unnamed file in the swap directory whose pages go back to the disk as
// the reader is done with them. Zero-filled at first.
struct WorkArea {
  uint8_t* bytes = nullptr;   // the run, or null when none is held
  size_t size = 0;            // its bytes
  bool inFile = false;        // it lies in the swap directory's unnamed file
  platform::FileMemory file;  // that file's mapping
};
// Takes `bytes` for `area`; false when neither place can hold them.
bool work_area_create(WorkArea* area, uint64_t bytes);
// The reader is done for now with `length` bytes from `offset`: in the
// file they leave the process's memory (and read back as they were).
void work_area_done_with(const WorkArea& area, size_t offset, size_t length);
void work_area_release(WorkArea* area);  // an area never created is allowed

void reset();

}  // namespace store
