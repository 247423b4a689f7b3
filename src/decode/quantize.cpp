// The shared 256-colour quantizer: a fixed 6 x 7 x 6 colour cube in one
// pass; in two, a palette from a histogram of the image, split where the
// squared error is least (as Wu's quantizer splits) and refined by k-means
// passes over the histogram's colours, each pixel mapped to its exactly
// nearest entry. The rows are mapped with Floyd-Steinberg dithering,
// alternating direction from row to row so that the error does not drift
// to one side.
#include "decode/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace decode {

namespace {

// The histogram's cells: 5 bits of red, 6 of green, 5 of blue.
constexpr int kRedCells = 32, kGreenCells = 64, kBlueCells = 32;
constexpr size_t kCells = size_t(kRedCells) * kGreenCells * kBlueCells;
constexpr int kRedShift = 3, kGreenShift = 2, kBlueShift = 3;
// The largest error, per component, that a pixel hands on to its
// neighbours in two passes.
constexpr int kDitherLimit = 16;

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

// A histogram cell: its pixels and their mean offset from the cell's
// lowest colour, in 1/32 steps, kept as a running mean so that the cell's
// colour is the one its pixels have rather than the cell's centre.
struct Cell {
  uint32_t count;
  uint8_t mean[3];
  uint8_t unused;
};
constexpr int kMeanSteps = 32;
// The free memory below which the histogram keeps counts alone.
constexpr uint32_t kRoomForMeans = 4 * 1024 * 1024;

// A colour of the histogram as the palette's search sees it: one cell's
// mean colour and its weight.
struct Point {
  float c[3];
  float weight;
};

// The histogram as the palette's choice reads it: cells with their means,
// or, when memory was short, counts alone (a cell then stands for its
// centre's colour).
struct Histogram {
  const uint32_t* words;
  bool means;
  uint32_t count(size_t at) const {
    return means ? reinterpret_cast<const Cell*>(words)[at].count : words[at];
  }
};

Point point_of(const Histogram& h, uint16_t at) {
  const int cell[3] = {at >> 11, at >> 5 & 63, at & 31};
  Point p;
  if (h.means) {
    const Cell& c = reinterpret_cast<const Cell*>(h.words)[at];
    const int shift[3] = {kRedShift, kGreenShift, kBlueShift};
    for (int k = 0; k < 3; ++k) p.c[k] = float(cell[k] << shift[k]) + float(c.mean[k]) / kMeanSteps;
  } else {
    p.c[0] = float(red_of(cell[0]));
    p.c[1] = float(green_of(cell[1]));
    p.c[2] = float(blue_of(cell[2]));
  }
  p.weight = float(h.count(at));
  return p;
}

// A box of points, [begin, end) of the list of occupied cells, with its
// weight, its colour sums and its squared error about its mean.
struct Box {
  uint32_t begin, end;
  double weight, sum[3], error;
};

// The slice of a component value along each axis, as the histogram's
// cells have them (5, 6 and 5 bits).
constexpr int kSlices[3] = {kRedCells, kGreenCells, kBlueCells};
constexpr int kSliceShift[3] = {kRedShift, kGreenShift, kBlueShift};

inline int slice_of(const Point& p, int axis) {
  return int(p.c[axis]) >> kSliceShift[axis];
}

void box_moments(const Histogram& cells, const uint16_t* order, Box& box) {
  double w = 0, s[3] = {}, squares = 0;
  for (uint32_t i = box.begin; i < box.end; ++i) {
    const Point p = point_of(cells, order[i]);
    w += p.weight;
    for (int k = 0; k < 3; ++k) {
      s[k] += double(p.weight) * p.c[k];
      squares += double(p.weight) * p.c[k] * p.c[k];
    }
  }
  box.weight = w;
  for (int k = 0; k < 3; ++k) box.sum[k] = s[k];
  box.error = w > 0 ? std::max(0.0, squares - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w) : 0;
}

// Splits `box` where the summed squared error of its two parts is least,
// over every slice plane of every axis (as Wu's quantizer does); the upper
// part goes to `upper`. False when the box holds one colour.
bool split(const Histogram& cells, uint16_t* order, Box& box, Box& upper) {
  if (box.end - box.begin < 2) return false;
  struct Slice {
    double weight, sum[3];
  };
  double best = -1;
  int best_axis = 0, best_cut = 0;
  for (int axis = 0; axis < 3; ++axis) {
    Slice slices[64] = {};
    int lo = kSlices[axis], hi = -1;
    for (uint32_t i = box.begin; i < box.end; ++i) {
      const Point p = point_of(cells, order[i]);
      const int s = slice_of(p, axis);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
      Slice& slice = slices[s];
      slice.weight += p.weight;
      for (int k = 0; k < 3; ++k) slice.sum[k] += double(p.weight) * p.c[k];
    }
    // The error of a part is its squares less |sum|^2 / weight; the
    // squares of both parts add up to the box's, so the best cut is the
    // one with the most |sum|^2 / weight over both.
    Slice below{};
    for (int cut = lo; cut < hi; ++cut) {
      below.weight += slices[cut].weight;
      for (int k = 0; k < 3; ++k) below.sum[k] += slices[cut].sum[k];
      const double above_weight = box.weight - below.weight;
      if (below.weight <= 0 || above_weight <= 0) continue;
      double low = 0, high = 0;
      for (int k = 0; k < 3; ++k) {
        low += below.sum[k] * below.sum[k];
        const double a = box.sum[k] - below.sum[k];
        high += a * a;
      }
      const double gain = low / below.weight + high / above_weight;
      if (gain > best) {
        best = gain;
        best_axis = axis;
        best_cut = cut;
      }
    }
  }
  if (best < 0) return false;
  uint16_t* middle = std::partition(order + box.begin, order + box.end, [&](uint16_t at) {
    return slice_of(point_of(cells, at), best_axis) <= best_cut;
  });
  upper = box;
  box.end = uint32_t(middle - order);
  upper.begin = box.end;
  box_moments(cells, order, box);
  box_moments(cells, order, upper);
  return true;
}

// Orders the palette along its own longest direction (the principal axis
// of its colours, found by a few power steps), so that the distance along
// that axis alone rules out most entries.
void sort_search(PaletteSearch& s, const float (*palette)[3], int colours) {
  s.colours = colours;
  double mean[3] = {};
  for (int i = 0; i < colours; ++i)
    for (int k = 0; k < 3; ++k) mean[k] += palette[i][k];
  for (double& m : mean) m /= colours > 0 ? colours : 1;
  double cov[3][3] = {};
  for (int i = 0; i < colours; ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        cov[a][b] += (palette[i][a] - mean[a]) * (palette[i][b] - mean[b]);
  double axis[3] = {0.58, 0.58, 0.58};
  for (int step = 0; step < 8; ++step) {
    double next[3] = {};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) next[a] += cov[a][b] * axis[b];
    const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    if (length < 1e-9) break;
    for (int k = 0; k < 3; ++k) axis[k] = next[k] / length;
  }
  for (int k = 0; k < 3; ++k) s.axis[k] = float(axis[k]);
  float key[256];
  int order[256];
  for (int i = 0; i < colours; ++i) {
    order[i] = i;
    key[i] = palette[i][0] * s.axis[0] + palette[i][1] * s.axis[1] + palette[i][2] * s.axis[2];
  }
  std::sort(order, order + colours, [&](int a, int b) { return key[a] < key[b]; });
  for (int i = 0; i < colours; ++i) {
    for (int k = 0; k < 3; ++k) s.c[i][k] = palette[order[i]][k];
    s.key[i] = key[order[i]];
    s.index[i] = uint8_t(order[i]);
  }
  // Each entry's sure radius: half the distance to its nearest other
  // entry, squared. A colour within it of the entry has no nearer one.
  for (int i = 0; i < colours; ++i) {
    float least = 1e30f;
    for (int j = 0; j < colours; ++j) {
      if (j == i) continue;
      const float dr = s.c[i][0] - s.c[j][0], dg = s.c[i][1] - s.c[j][1],
                  db = s.c[i][2] - s.c[j][2];
      least = std::min(least, dr * dr + dg * dg + db * db);
    }
    s.sure[i] = least / 4;
  }
}

// The place in axis order of the entry nearest a colour, found outwards
// from the place `start` (any place; a near one is quickest) until the
// distance along the axis alone exceeds the best distance found.
int nearest_from(const PaletteSearch& s, const float* c, int start) {
  auto distance = [&](int i) {
    const float dr = c[0] - s.c[i][0], dg = c[1] - s.c[i][1], db = c[2] - s.c[i][2];
    return dr * dr + dg * dg + db * db;
  };
  int best = start;
  float best_distance = distance(start);
  if (best_distance <= s.sure[start]) return start;
  const float key = c[0] * s.axis[0] + c[1] * s.axis[1] + c[2] * s.axis[2];
  for (int up = start + 1; up < s.colours; ++up) {
    const float d_axis = s.key[up] - key;
    if (d_axis > 0 && d_axis * d_axis >= best_distance) break;
    const float d = distance(up);
    if (d < best_distance) {
      best_distance = d;
      best = up;
    }
  }
  for (int down = start - 1; down >= 0; --down) {
    const float d_axis = key - s.key[down];
    if (d_axis > 0 && d_axis * d_axis >= best_distance) break;
    const float d = distance(down);
    if (d < best_distance) {
      best_distance = d;
      best = down;
    }
  }
  return best;
}

// The same from the entry whose place on the axis is nearest the colour's.
int search_nearest(const PaletteSearch& s, const float* c) {
  const float key = c[0] * s.axis[0] + c[1] * s.axis[1] + c[2] * s.axis[2];
  int lo = 0, hi = s.colours;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (s.key[mid] < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nearest_from(s, c, std::min(lo, s.colours - 1));
}

// Lloyd passes over the histogram's colours: each colour to its nearest
// entry, each entry to the mean of its colours.
constexpr int kRefinePasses = 4;

void refine(const Histogram& cells, const uint16_t* order, uint32_t count, float (*palette)[3],
            int colours) {
  PaletteSearch search;
  for (int pass = 0; pass < kRefinePasses; ++pass) {
    sort_search(search, palette, colours);
    double sums[256][4] = {};
    for (uint32_t i = 0; i < count; ++i) {
      const Point p = point_of(cells, order[i]);
      double* sum = sums[search.index[search_nearest(search, p.c)]];
      for (int k = 0; k < 3; ++k) sum[k] += double(p.weight) * p.c[k];
      sum[3] += p.weight;
    }
    for (int i = 0; i < colours; ++i)
      if (sums[i][3] > 0)
        for (int k = 0; k < 3; ++k) palette[i][k] = float(sums[i][k] / sums[i][3]);
  }
}

// The palette from the histogram: variance-minimising splits into up to
// 256 boxes, then a few refining passes. False when the heap cannot give
// the list of occupied cells.
bool choose_from_histogram(Quantizer& q) {
  const Histogram cells{q.histogram, q.cellMeans};
  uint32_t count = 0;
  for (size_t i = 0; i < kCells; ++i) count += cells.count(i) != 0;
  if (count == 0) {
    // No pixel was counted (an empty first read): one black entry.
    q.colours = 1;
    std::memset(q.palette, 0, 3);
    return true;
  }
  auto* order = static_cast<uint16_t*>(platform::heap_alloc(count * sizeof(uint16_t)));
  if (!order) return false;
  count = 0;
  for (size_t i = 0; i < kCells; ++i)
    if (cells.count(i)) order[count++] = uint16_t(i);
  Box boxes[256];
  boxes[0] = Box{0, count, 0, {}, 0};
  box_moments(cells, order, boxes[0]);
  int boxes_made = 1;
  while (boxes_made < 256) {
    int pick = -1;
    for (int i = 0; i < boxes_made; ++i)
      if (boxes[i].end - boxes[i].begin > 1 && (pick < 0 || boxes[i].error > boxes[pick].error))
        pick = i;
    if (pick < 0 || !split(cells, order, boxes[pick], boxes[boxes_made])) break;
    ++boxes_made;
  }
  float palette[256][3];
  for (int i = 0; i < boxes_made; ++i)
    for (int k = 0; k < 3; ++k) palette[i][k] = float(boxes[i].sum[k] / boxes[i].weight);
  refine(cells, order, count, palette, boxes_made);
  platform::heap_free(order);
  for (int i = 0; i < boxes_made; ++i)
    for (int k = 0; k < 3; ++k) q.palette[i * 3 + k] = clamp8(int(palette[i][k] + 0.5f));
  q.colours = boxes_made;
  return true;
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
  if (two_pass) {
    // Cells with their mean colours where the heap has room to spare for
    // the rest of the read (the rows, the store's buffers); counts alone
    // otherwise, in a quarter of the memory.
    if (platform::heap_free_bytes() >= kRoomForMeans)
      q.histogram = static_cast<uint32_t*>(platform::heap_calloc(kCells, sizeof(Cell)));
    q.cellMeans = q.histogram != nullptr;
    if (!q.histogram)
      q.histogram = static_cast<uint32_t*>(platform::heap_calloc(kCells, sizeof(uint32_t)));
  }
  if (!q.errors || (two_pass && !q.histogram)) {
    quantizer_end(q);
    return false;
  }
  return true;
}

void quantizer_count(Quantizer& q, const uint8_t* rgb) {
  if (!q.histogram) return;
  if (!q.cellMeans) {
    for (int32_t x = 0; x < q.width; ++x, rgb += 3) {
      uint32_t& n = q.histogram[cell_of(rgb[0], rgb[1], rgb[2])];
      if (n != UINT32_MAX) ++n;
    }
    return;
  }
  auto* cells = reinterpret_cast<Cell*>(q.histogram);
  for (int32_t x = 0; x < q.width; ++x, rgb += 3) {
    Cell& c = cells[cell_of(rgb[0], rgb[1], rgb[2])];
    if (c.count == UINT32_MAX) continue;
    ++c.count;
    const int offset[3] = {rgb[0] & 7, rgb[1] & 3, rgb[2] & 7};
    for (int k = 0; k < 3; ++k)
      c.mean[k] = uint8_t(c.mean[k] + (offset[k] * kMeanSteps - c.mean[k]) / int(c.count));
  }
}

void quantizer_choose_palette(Quantizer& q) {
  if (q.twoPass && q.histogram && !choose_from_histogram(q)) {
    // No memory to choose with: the colour cube, as in one pass.
    q.twoPass = false;
  }
  if (q.twoPass && q.histogram) {
    float palette[256][3];
    for (int i = 0; i < q.colours; ++i)
      for (int k = 0; k < 3; ++k) palette[i][k] = q.palette[i * 3 + k];
    sort_search(q.search, palette, q.colours);
    // The histogram is done with; it now caches the nearest entry of each
    // cell's centre (its place in the search order plus 1; 0 while not looked up).
    std::memset(q.histogram, 0, kCells * sizeof(uint16_t));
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
  auto* cache = reinterpret_cast<uint16_t*>(q.histogram);
  for (int32_t done = 0; done < width; ++done, x += step) {
    const uint8_t* p = rgb + size_t(x) * 3;
    const int16_t* e = above + ptrdiff_t(x) * 3;
    int in[3] = {(carry[0] + e[0] + 8) >> 4, (carry[1] + e[1] + 8) >> 4,
                 (carry[2] + e[2] + 8) >> 4};
    int err[3];
    if (q.twoPass) {
      // An error larger than the palette's spacing is an edge's, not a
      // shade's: it is cut down before it can stain a flat area beside it.
      const int size = std::max({std::abs(in[0]), std::abs(in[1]), std::abs(in[2])});
      if (size > kDitherLimit)
        for (int& v : in) v = v * kDitherLimit / size;
      const int v0 = clamp[p[0] + in[0]], v1 = clamp[p[1] + in[1]], v2 = clamp[p[2] + in[2]];
      // The entry nearest the centre of the colour's cell is cached; the
      // search for the colour itself starts from it.
      uint16_t& cached = cache[cell_of(v0, v1, v2)];
      if (!cached) {
        const float centre[3] = {float(v0 | 4), float(v1 | 2), float(v2 | 4)};
        cached = uint16_t(search_nearest(q.search, centre) + 1);
      }
      const float colour[3] = {float(v0), float(v1), float(v2)};
      const uint32_t index = q.search.index[nearest_from(q.search, colour, cached - 1)];
      out[x] = uint8_t(index);
      const uint8_t* chosen = q.palette + index * 3;
      err[0] = v0 - chosen[0];
      err[1] = v1 - chosen[1];
      err[2] = v2 - chosen[2];
      // Three quarters of the error is handed on: enough to render a
      // shade between two entries, without the full noise of dithering.
      for (int& v : err) v = v * 3 / 4;
    } else {
      const int v0 = clamp[p[0] + in[0]], v1 = clamp[p[1] + in[1]], v2 = clamp[p[2] + in[2]];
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
