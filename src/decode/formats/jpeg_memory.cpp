// The JPEG library's memory: the limit it is given, and where its work
// arrays go when they do not fit that limit (the coefficients of a
// progressive file, the whole image of two-pass quantization).
//
// The library's memory manager leaves this to the system it runs on, in
// three routines that ours take the place of:
// - jpeg_mem_available: what the library may still allocate. Beyond the free
//   conventional memory, an XMS block of the missing size is taken and held
//   for the decompression: the arrays are then kept whole, counted in XMS as
//   a locked block that the program reaches directly would be, and the
//   result is exactly what the library gives without a limit.
// - jpeg_open_backing_store: without XMS for them, the arrays are kept in
//   part and the rest goes to a backing store in EMS pages or a swap file
//   (this build of the library has none and stops with "Backing store not
//   supported"). The library's two-pass quantizer dithers a little
//   differently when it works in strips this way.
// - jpeg_mem_term: gives the XMS block back when the decompression ends.
// The library calls the backing store's read, write and close routines from
// its record; its error exit may leave them at any point, so they hold
// nothing with a destructor.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// After <cstdio>: the library's header needs size_t and FILE declared.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "decode/formats/jpeg_memory.h"
#include "platform/platform.h"
#include "store/drivers.h"
#include "store/store.h"

namespace decode {

namespace {

// The library's backing-store record, as its memory manager lays it out:
// three routines it calls, then fields that belong to the system's part
// (a stdio file and a 64-byte name), which we use for our own Place.
struct BackingStore {
  void (*read)(j_common_ptr cinfo, BackingStore* info, void* buffer, long offset, long count);
  void (*write)(j_common_ptr cinfo, BackingStore* info, void* buffer, long offset, long count);
  void (*close)(j_common_ptr cinfo, BackingStore* info);
  FILE* unused;   // the library's own temporary file; never set here
  char room[64];  // where our Place is kept
};

enum class PlaceKind : uint8_t { xms, ems, swap_file };

// Where one array lives.
struct Place {
  PlaceKind kind;
  int16_t handle;        // XMS or EMS handle
  platform::File* file;  // the swap file
  int64_t size;          // bytes the array takes
};
static_assert(sizeof(Place) <= sizeof(BackingStore::room));

constexpr uint32_t kEmsPage = 16384;

Place place_of(const BackingStore* info) {
  Place p;
  std::memcpy(&p, info->room, sizeof p);
  return p;
}
void keep_place(BackingStore* info, const Place& p) {
  std::memcpy(info->room, &p, sizeof p);
}

// A transfer must lie inside the array.
bool inside(const Place& p, long offset, long count) {
  return offset >= 0 && count >= 0 && offset <= p.size && count <= p.size - offset;
}

// ---- XMS: one block; moves take even lengths, so an odd last byte goes
// through the pair of bytes that holds it.

bool xms_transfer(int16_t handle, uint8_t* memory, uint32_t length, uint32_t offset,
                  bool to_block) {
  platform::XmsMoveBlock move;
  move.length = length;
  if (to_block) {
    move.sourceAddress = memory;
    move.destHandle = uint16_t(handle);
    move.destOffset = offset;
  } else {
    move.sourceHandle = uint16_t(handle);
    move.sourceOffset = offset;
    move.destAddress = memory;
  }
  return store::xms_move(move) == 0;
}

bool xms_copy(int16_t handle, uint8_t* memory, uint32_t length, uint32_t offset, bool to_block) {
  const uint32_t even = length & ~1u;
  if (even > 0 && !xms_transfer(handle, memory, even, offset, to_block)) return false;
  if (even == length) return true;
  uint8_t pair[2];
  if (!xms_transfer(handle, pair, 2, offset + even, false)) return false;
  if (!to_block) {
    memory[even] = pair[0];
    return true;
  }
  pair[0] = memory[even];
  return xms_transfer(handle, pair, 2, offset + even, true);
}

// ---- EMS: the array's pages under one handle, shown one at a time in
// physical page 0 of the frame, as the image store does.

bool ems_copy(int16_t handle, uint8_t* memory, uint32_t length, uint32_t offset, bool to_pages) {
  while (length > 0) {
    const uint32_t within = offset % kEmsPage;
    const uint32_t n = std::min(length, kEmsPage - within);
    if (store::ems_map_page(handle, uint16_t(offset / kEmsPage)) != 0) return false;
    uint8_t* frame = platform::ems_frame();
    if (!frame) return false;
    if (to_pages)
      std::memcpy(frame + within, memory, n);
    else
      std::memcpy(memory, frame + within, n);
    memory += n;
    offset += n;
    length -= n;
  }
  return true;
}

// ---- The swap file: created in the swap directory, its name removed at
// once, so that it goes with the last close whatever way the run ends.

// A strip of the library's arrays can be tens of MB: it moves a megabyte at
// a time, so that a Ctrl-Break or a signal is seen between the pieces.
bool file_copy(platform::File* file, uint8_t* memory, uint32_t length, int64_t offset,
               bool to_file) {
  constexpr uint32_t kPiece = 1 << 20;
  if (!platform::file_seek(file, offset, SEEK_SET)) return false;
  while (length > 0) {
    platform::poll_interrupt();
    const uint32_t n = std::min(length, kPiece);
    const size_t done =
        to_file ? platform::file_write(file, memory, n) : platform::file_read(file, memory, n);
    if (done != n) return false;
    memory += n;
    length -= n;
  }
  return true;
}

// The library's read and write routines, and its close.
void transfer(j_common_ptr cinfo, BackingStore* info, void* buffer, long offset, long count,
              bool out) {
  const Place p = place_of(info);
  auto* memory = static_cast<uint8_t*>(buffer);
  bool ok = inside(p, offset, count);
  if (ok) {
    switch (p.kind) {
      case PlaceKind::xms:
        ok = xms_copy(p.handle, memory, uint32_t(count), uint32_t(offset), out);
        break;
      case PlaceKind::ems:
        ok = ems_copy(p.handle, memory, uint32_t(count), uint32_t(offset), out);
        break;
      case PlaceKind::swap_file:
        ok = file_copy(p.file, memory, uint32_t(count), offset, out);
        break;
    }
  }
  if (ok) return;
  switch (p.kind) {
    case PlaceKind::xms:
      ERREXIT(cinfo, out ? JERR_XMS_WRITE : JERR_XMS_READ);
      break;
    case PlaceKind::ems:
      ERREXIT(cinfo, out ? JERR_EMS_WRITE : JERR_EMS_READ);
      break;
    case PlaceKind::swap_file:
      ERREXIT(cinfo, out ? JERR_TFILE_WRITE : JERR_TFILE_READ);
      break;
  }
}

void read_store(j_common_ptr cinfo, BackingStore* info, void* buffer, long offset, long count) {
  transfer(cinfo, info, buffer, offset, count, false);
}
void write_store(j_common_ptr cinfo, BackingStore* info, void* buffer, long offset, long count) {
  transfer(cinfo, info, buffer, offset, count, true);
}
void close_store(j_common_ptr, BackingStore* info) {
  const Place p = place_of(info);
  switch (p.kind) {
    case PlaceKind::xms:
      store::xms_free(p.handle);
      break;
    case PlaceKind::ems:
      store::ems_free(p.handle);
      break;
    case PlaceKind::swap_file:
      platform::file_close(p.file);
      break;
  }
}

// The first place that takes `size` bytes.
bool open_xms(int64_t size, Place* p) {
  if (store::storeState.xmsVersion <= 0x0200) return false;
  const int64_t kb = size / 1024 + 1;  // one spare byte for an odd last pair
  if (kb > 0xFFFF) return false;
  const int16_t handle = store::xms_allocate(uint16_t(kb));
  if (handle == -1) return false;
  *p = {PlaceKind::xms, handle, nullptr, size};
  return true;
}

bool open_ems(int64_t size, Place* p) {
  if (store::storeState.emsPresent <= 0) return false;
  const int64_t pages = (size + kEmsPage - 1) / kEmsPage;
  if (pages > 0xFFFF) return false;
  const int16_t handle = store::ems_allocate(uint16_t(pages));
  if (handle == -1) return false;
  *p = {PlaceKind::ems, handle, nullptr, size};
  return true;
}

bool open_swap_file(int64_t size, Place* p) {
  // The room the disk really has: a progressive file's coefficients can
  // pass the DOS figures' 2 GB.
  const std::string dir = store::swap_host_directory();
  uint64_t room = 0;
  if (!platform::host_free_bytes_of(dir, &room) || room <= uint64_t(size)) return false;
  // No name on disk: nothing is left behind, whatever ends the run.
  platform::File* file = platform::file_create_unnamed(dir);
  if (!file) return false;
  *p = {PlaceKind::swap_file, -1, file, size};
  return true;
}

}  // namespace

void set_library_memory(j_common_ptr cinfo) {
  cinfo->mem->max_memory_to_use = long(platform::heap_free_bytes());
}

namespace {

// Takes an XMS block of `bytes` for the arrays of `cinfo` beyond its
// limit; false when the driver has none that large.
bool count_in_xms(j_common_ptr cinfo, size_t bytes) {
  LibraryXms* reserve = library_xms_of(cinfo);
  if (!reserve) return false;
  if (reserve->held) return reserve->bytes >= bytes;
  if (store::storeState.xmsVersion <= 0x0200) return false;
  const size_t kb = bytes / 1024 + 1;
  if (kb > 0xFFFF) return false;
  const int16_t handle = store::xms_allocate(uint16_t(kb));
  if (handle == -1) return false;
  store::xms_lock(handle);
  *reserve = {true, handle, kb * 1024};
  return true;
}

// Gives back the XMS block of `cinfo`, if it holds one.
void release_library_memory(j_common_ptr cinfo) {
  LibraryXms* reserve = library_xms_of(cinfo);
  if (!reserve || !reserve->held) return;
  store::xms_unlock(reserve->handle);
  store::xms_free(reserve->handle);
  *reserve = {};
}

}  // namespace

}  // namespace decode

// The library's hooks, found by name in place of its own.

// What the library may allocate beyond `already_allocated`. Without a limit
// (max_memory_to_use 0, the library's default) all it needs.
extern "C" size_t jpeg_mem_available(j_common_ptr cinfo, size_t /*min_bytes_needed*/,
                                     size_t max_bytes_needed, size_t already_allocated) {
  const long limit = cinfo->mem->max_memory_to_use;
  if (limit <= 0) return max_bytes_needed;
  const size_t free_bytes =
      size_t(limit) > already_allocated ? size_t(limit) - already_allocated : 0;
  if (max_bytes_needed <= free_bytes) return max_bytes_needed;
  if (decode::count_in_xms(cinfo, max_bytes_needed - free_bytes)) return max_bytes_needed;
  return free_bytes;
}

extern "C" void jpeg_mem_term(j_common_ptr cinfo) {
  decode::release_library_memory(cinfo);
}

// The library's hook: opens the backing store of one array of
// `total_bytes_needed` bytes, or ends in its error exit.
struct backing_store_struct;
extern "C" void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct* record,
                                        long total_bytes_needed) {
  auto* info = reinterpret_cast<decode::BackingStore*>(record);
  decode::Place p{};
  const int64_t size = total_bytes_needed > 0 ? total_bytes_needed : 0;
  if (!decode::open_xms(size, &p) && !decode::open_ems(size, &p) &&
      !decode::open_swap_file(size, &p))
    ERREXITS(cinfo, JERR_TFILE_CREATE, "for the JPEG work arrays");
  decode::keep_place(info, p);
  info->read = decode::read_store;
  info->write = decode::write_store;
  info->close = decode::close_store;
}
