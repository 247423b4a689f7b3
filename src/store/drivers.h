#pragma once
// The XMS and EMS driver operations the image store uses, each answering as
// the store relies on: handles or -1, 0 or the driver's error code.

#include <cstdint>

#include "platform/xms.h"

namespace store {

// XMS: the version of function 00h (0300h for 3.00), or -1 when the
// multiplex check does not answer 80h; then no XMS function is called.
int16_t xms_detect();
// Function 08h: KB of the largest free block (the total is not used).
uint16_t xms_query_free();
// Function 09h: the new block's handle, or -1.
int16_t xms_allocate(uint16_t kb);
// Functions 0Bh, 0Ch, 0Dh, 0Ah: 0, or the driver's error code.
int xms_move(const platform::XmsMoveBlock& block);
int xms_lock(int16_t handle);
int xms_unlock(int16_t handle);
int xms_free(int16_t handle);

// EMS: 1 when interrupt 67h leads to a driver named "EMMXXXX0" whose status
// and page-frame calls succeed, with the frame's segment in `frame_segment`;
// -1 otherwise.
int16_t ems_detect(uint16_t* frame_segment);
// Function 40h: true when the driver reports itself well.
bool ems_status_ok();
// Function 42h: the number of unallocated pages, or -1 when the call fails.
int32_t ems_unallocated_pages();
// Function 43h: the handle of `pages` new pages, or -1.
int16_t ems_allocate(uint16_t pages);
// Function 44h: shows logical `page` of `handle` in physical page 0; 0, or
// the driver's status code.
int ems_map_page(int16_t handle, uint16_t page);
// Function 45h: gives back the handle and its pages.
void ems_free(int16_t handle);

}  // namespace store
