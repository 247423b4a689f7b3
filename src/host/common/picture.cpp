// The picture's colours and place, shared by the hosts.
#include "host/common/picture.h"

namespace host {

namespace {

// Works out the picture's size in pixels and its place in a host's area: place_picture starts from
// picture_size, swaps in 4:3 where fills_4_by_3 says so, then scales and centres.
constexpr int kCellWidth = 8;

}  // namespace

void picture_size(const platform::ScreenView& view, int* width, int* height) {
  if (view.graphics) {
    *width = view.width;
    *height = view.height;
  } else {
    *width = view.columns * kCellWidth;
    *height = view.rows * view.cell_height;
  }
}

bool fills_4_by_3(const platform::ScreenView& view) {
  if (!view.graphics) return true;
  if (view.square_pixels) return false;
  return (view.width == 320 && view.height == 200) || (view.width == 640 && view.height == 400);
}

Placement place_picture(int avail_w, int avail_h, const platform::ScreenView& view) {
  int pw = 0, ph = 0;
  picture_size(view, &pw, &ph);
  // The shape on the monitor: 4:3, or the pixel count's own.
  int64_t aw = pw, ah = ph;
  if (fills_4_by_3(view)) aw = 4, ah = 3;
  Placement p;
  if (avail_w <= 0 || avail_h <= 0 || aw <= 0 || ah <= 0) return p;
  // Cross-multiplying in 64 bits compares the shapes without rounding: 1000 x 600 at 4:3 gives
  // 3000 against 2400, so the height limits, w becomes 800 and x 100.
  if (int64_t{avail_w} * ah <= int64_t{avail_h} * aw) {
    p.w = avail_w;
    p.h = static_cast<int>(int64_t{avail_w} * ah / aw);
  } else {
    p.h = avail_h;
    p.w = static_cast<int>(int64_t{avail_h} * aw / ah);
  }
  p.x = (avail_w - p.w) / 2;
  p.y = (avail_h - p.h) / 2;
  return p;
}

}  // namespace host
