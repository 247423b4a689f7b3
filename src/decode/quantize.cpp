// The shared 256-colour quantizer: a fixed 6 x 7 x 6 colour cube in one
// pass, or a median-cut palette from a histogram of the image in two; the
// rows are mapped with Floyd-Steinberg dithering, alternating direction
// from row to row so that the error does not drift to one side.
#include "decode/quantize.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace decode {

namespace {

// The histogram's cells: 5 bits of red, 6 of green, 5 of blue.
constexpr int kRedCells = 32, kGreenCells = 64, kBlueCells = 32;
constexpr size_t kCells = size_t(kRedCells) * kGreenCells * kBlueCells;
constexpr int kRedShift = 3, kGreenShift = 2, kBlueShift = 3;

// The colour cube of the one-pass quantizer: levels of red, green, blue.
constexpr int kCubeLevels[3] = {6, 7, 6};

inline size_t cell_of(int r, int g, int b) {
  return size_t(r >> kRedShift) << 11 | size_t(g >> kGreenShift) << 5 | size_t(b >> kBlueShift);
}

// The colour a cell stands for: its bits repeated into the low ones, so
// that the first cell is exactly black and the last exactly full.
inline int red_of(int cell) {
  return cell << 3 | cell >> 2;
}
inline int green_of(int cell) {
  return cell << 2 | cell >> 4;
}
inline int blue_of(int cell) {
  return cell << 3 | cell >> 2;
}

inline uint8_t clamp8(int v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A box of histogram cells for median cut, bounds inclusive.
struct Box {
  int lo[3], hi[3];
  uint64_t count;
};

uint32_t cell(const uint32_t* h, int r, int g, int b) {
  return h[size_t(r) << 11 | size_t(g) << 5 | size_t(b)];
}

// Shrinks a box to the cells that hold pixels and counts them.
void shrink(const uint32_t* h, Box& box) {
  int lo[3] = {box.hi[0], box.hi[1], box.hi[2]}, hi[3] = {box.lo[0], box.lo[1], box.lo[2]};
  uint64_t count = 0;
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        uint32_t n = cell(h, r, g, b);
        if (!n) continue;
        count += n;
        const int at[3] = {r, g, b};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], at[k]);
          hi[k] = std::max(hi[k], at[k]);
        }
      }
  box.count = count;
  if (count)
    for (int k = 0; k < 3; ++k) {
      box.lo[k] = lo[k];
      box.hi[k] = hi[k];
    }
}

// The box's longest side in colour units, green weighted most and blue
// least as the eye sees them; 0 for a box of one cell.
int longest_side(const Box& box, int* axis) {
  static constexpr int kUnit[3] = {8 * 2, 4 * 3, 8 * 1};
  int best = 0;
  *axis = 0;
  for (int k = 0; k < 3; ++k) {
    int length = (box.hi[k] - box.lo[k]) * kUnit[k];
    if (length > best) {
      best = length;
      *axis = k;
    }
  }
  return best;
}

// Splits `box` at the median of its pixels along its longest side; the
// upper half goes to `upper`. False when it cannot be split.
bool split(const uint32_t* h, Box& box, Box& upper) {
  int axis = 0;
  if (longest_side(box, &axis) == 0) return false;
  uint64_t slices[64] = {};
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        const int at[3] = {r, g, b};
        slices[at[axis]] += cell(h, r, g, b);
      }
  uint64_t below = 0;
  int cut = box.lo[axis];
  for (int s = box.lo[axis]; s < box.hi[axis]; ++s) {
    below += slices[s];
    cut = s;
    if (below * 2 >= box.count) break;
  }
  upper = box;
  box.hi[axis] = cut;
  upper.lo[axis] = cut + 1;
  shrink(h, box);
  shrink(h, upper);
  return true;
}

// The mean colour of a box's pixels, from the colours of its cells.
void box_colour(const uint32_t* h, const Box& box, uint8_t* rgb) {
  uint64_t sum[3] = {}, count = 0;
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        uint64_t n = cell(h, r, g, b);
        sum[0] += n * uint64_t(red_of(r));
        sum[1] += n * uint64_t(green_of(g));
        sum[2] += n * uint64_t(blue_of(b));
        count += n;
      }
  for (int k = 0; k < 3; ++k) rgb[k] = count ? clamp8(int((sum[k] + count / 2) / count)) : 0;
}

void median_cut(Quantizer& q) {
  const uint32_t* h = q.histogram;
  Box boxes[256];
  boxes[0] = Box{{0, 0, 0}, {kRedCells - 1, kGreenCells - 1, kBlueCells - 1}, 0};
  shrink(h, boxes[0]);
  int count = 1;
  if (boxes[0].count == 0) {
    // No pixel was counted (an empty first read): one black entry.
    q.colours = 1;
    std::memset(q.palette, 0, 3);
    return;
  }
  while (count < 256) {
    // The first half of the boxes split the most crowded, the rest the
    // largest, so that both dense regions and rare colours get entries.
    int pick = -1;
    uint64_t best = 0;
    for (int i = 0; i < count; ++i) {
      int axis = 0;
      const int side = longest_side(boxes[i], &axis);
      if (side == 0) continue;
      uint64_t weight = count * 2 <= 256 ? boxes[i].count : uint64_t(side);
      if (pick < 0 || weight > best) {
        best = weight;
        pick = i;
      }
    }
    if (pick < 0 || !split(h, boxes[pick], boxes[count])) break;
    ++count;
  }
  for (int i = 0; i < count; ++i) box_colour(h, boxes[i], q.palette + i * 3);
  q.colours = count;
}

// The palette entry nearest a colour.
uint32_t nearest(const Quantizer& q, int r, int g, int b) {
  uint32_t best = 0;
  int best_distance = 1 << 30;
  for (int i = 0; i < q.colours; ++i) {
    const uint8_t* p = q.palette + i * 3;
    int dr = r - p[0], dg = g - p[1], db = b - p[2];
    int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = uint32_t(i);
    }
  }
  return best;
}

}  // namespace

bool quantizer_begin(Quantizer& q, int32_t width, bool two_pass) {
  q = Quantizer{};
  q.width = width;
  q.twoPass = two_pass;
  q.leftToRight = true;
  for (int v = 0; v < int(sizeof q.clamp); ++v) q.clamp[v] = clamp8(v - kClampOffset);
  const size_t terms = (size_t(width) + 2) * 3 * 2;
  q.errors = static_cast<int16_t*>(platform::heap_calloc(terms, sizeof(int16_t)));
  if (two_pass)
    q.histogram = static_cast<uint32_t*>(platform::heap_calloc(kCells, sizeof(uint32_t)));
  if (!q.errors || (two_pass && !q.histogram)) {
    quantizer_end(q);
    return false;
  }
  return true;
}

void quantizer_count(Quantizer& q, const uint8_t* rgb) {
  uint32_t* h = q.histogram;
  if (!h) return;
  for (int32_t x = 0; x < q.width; ++x, rgb += 3) ++h[cell_of(rgb[0], rgb[1], rgb[2])];
}

void quantizer_choose_palette(Quantizer& q) {
  if (q.twoPass && q.histogram) {
    median_cut(q);
    // The histogram is done with; its cells now cache each cell's nearest
    // entry (plus 1; 0 while not looked up).
    std::memset(q.histogram, 0, kCells * sizeof(uint32_t));
    return;
  }
  int i = 0;
  for (int r = 0; r < kCubeLevels[0]; ++r)
    for (int g = 0; g < kCubeLevels[1]; ++g)
      for (int b = 0; b < kCubeLevels[2]; ++b, ++i) {
        q.palette[i * 3] = uint8_t((r * 255 + (kCubeLevels[0] - 1) / 2) / (kCubeLevels[0] - 1));
        q.palette[i * 3 + 1] = uint8_t((g * 255 + (kCubeLevels[1] - 1) / 2) / (kCubeLevels[1] - 1));
        q.palette[i * 3 + 2] = uint8_t((b * 255 + (kCubeLevels[2] - 1) / 2) / (kCubeLevels[2] - 1));
      }
  q.colours = i;
  // Each component value's nearest level: its share of the entry's index
  // and the level's value.
  for (int k = 0; k < 3; ++k) {
    const int levels = kCubeLevels[k];
    const int weight = k == 0 ? kCubeLevels[1] * kCubeLevels[2] : k == 1 ? kCubeLevels[2] : 1;
    for (int v = 0; v < 256; ++v) {
      const int level = (v * (levels - 1) + 127) / 255;
      q.cube[k][v].offset = uint8_t(level * weight);
      q.cube[k][v].value = uint8_t((level * 255 + (levels - 1) / 2) / (levels - 1));
    }
  }
}

void quantizer_map_row(Quantizer& q, const uint8_t* rgb, uint8_t* out) {
  const int32_t width = q.width;
  if (width <= 0) return;
  const size_t stride = (size_t(width) + 2) * 3;
  // The error terms this row takes from the row above, and those it leaves
  // for the row below; entry x + 1 belongs to pixel x. Every entry of
  // `below` that the next row reads is written once here, so neither needs
  // clearing.
  const int16_t* above = q.errors + (q.leftToRight ? 0 : stride) + 3;
  int16_t* below = q.errors + (q.leftToRight ? stride : 0) + 3;
  const int step = q.leftToRight ? 1 : -1;
  const ptrdiff_t step3 = step * 3;
  int32_t x = q.leftToRight ? 0 : width - 1;
  // Per component: the 7/16 carried to the next pixel of the row, and the
  // sums gathered for the pixel behind and the pixel under this one.
  int carry[3] = {}, behind[3] = {}, under[3] = {};
  const uint8_t* clamp = q.clamp + kClampOffset;
  for (int32_t done = 0; done < width; ++done, x += step) {
    const uint8_t* p = rgb + size_t(x) * 3;
    const int16_t* e = above + ptrdiff_t(x) * 3;
    const int v0 = clamp[p[0] + ((carry[0] + e[0] + 8) >> 4)];
    const int v1 = clamp[p[1] + ((carry[1] + e[1] + 8) >> 4)];
    const int v2 = clamp[p[2] + ((carry[2] + e[2] + 8) >> 4)];
    int err[3];
    if (q.twoPass) {
      uint32_t& cached = q.histogram[cell_of(v0, v1, v2)];
      if (!cached)
        cached = nearest(q, red_of(v0 >> kRedShift), green_of(v1 >> kGreenShift),
                         blue_of(v2 >> kBlueShift)) +
                 1;
      const uint32_t index = cached - 1;
      out[x] = uint8_t(index);
      const uint8_t* chosen = q.palette + index * 3;
      err[0] = v0 - chosen[0];
      err[1] = v1 - chosen[1];
      err[2] = v2 - chosen[2];
    } else {
      out[x] = uint8_t(q.cube[0][v0].offset + q.cube[1][v1].offset + q.cube[2][v2].offset);
      err[0] = v0 - q.cube[0][v0].value;
      err[1] = v1 - q.cube[1][v1].value;
      err[2] = v2 - q.cube[2][v2].value;
    }
    int16_t* b = below + ptrdiff_t(x) * 3 - step3;
    for (int k = 0; k < 3; ++k) {
      carry[k] = err[k] * 7;
      b[k] = int16_t(behind[k] + err[k] * 3);
      behind[k] = under[k] + err[k] * 5;
      under[k] = err[k];
    }
  }
  // The last pixel's own entry (the one past it is never read).
  int16_t* last = below + ptrdiff_t(x - step) * 3;
  for (int k = 0; k < 3; ++k) last[k] = int16_t(behind[k]);
  q.leftToRight = !q.leftToRight;
}

void quantizer_end(Quantizer& q) {
  platform::heap_free(q.histogram);
  platform::heap_free(q.errors);
  q.histogram = nullptr;
  q.errors = nullptr;
}

}  // namespace decode
