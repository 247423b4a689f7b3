// Stand-ins for the image store until it lands: no kind takes an image.
#include "store/store.h"

namespace store {

StoreState storeState;
uint16_t rows_put = 0;
uint16_t progress_step = 0;

void store_init() {
  storeState.xmsVersion = -1;
  storeState.emsPresent = -1;
}
int store_create(int32_t) { return -1; }
int store_put(const uint8_t*, int16_t, int32_t) { return 1; }
int store_get(uint8_t*, int16_t, int32_t) { return 1; }
void store_release() { storeState.storeKind = StoreKind::none; }
void put_row(const uint8_t*, int16_t) {}
int get_row(int16_t) { return 1; }
int32_t xms_available_kb() { return 0; }
int32_t ems_available_kb() { return 0; }
int32_t swap_available_kb() { return 0; }
void reset() {
  storeState = {};
  rows_put = 0;
  progress_step = 0;
}

}  // namespace store
