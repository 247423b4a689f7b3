#pragma once
// Sorting many strings by their bytes eight at a time: each key holds eight
// bytes of its string from some depth on (the first in the highest byte, an
// ended string padded with 0), the keys are sorted as numbers, and each run
// of equal keys is sorted again on the next eight bytes, so that a string is
// read once a level rather than at every comparison. Ties of strings that
// end within a run are the caller's to order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// A string's place in the sort: eight of its bytes and the string's item.
struct PrefixKey {
  uint64_t bytes;
  uint32_t item;
};

// Eight bytes of `text` from `at` on, each through `map` (a byte's folded
// form, or itself), 0 past the end.
template <class Map>
uint64_t prefix_key(std::string_view text, size_t at, const Map& map) {
  uint64_t key = 0;
  for (size_t i = at; i < at + 8; ++i)
    key = key << 8 | (i < text.size() ? uint64_t(static_cast<unsigned char>(map(text[i]))) : 0u);
  return key;
}

// Orders keys[first, last), whose strings agree before byte `depth`, by
// their bytes from `depth` on: `key_at(item, at)` makes an item's key at a
// depth, `length(item)` is its string's length, and `tie(a, b)` orders
// keys whose strings are the same as far as the keys see.
template <class KeyAt, class Length, class Tie>
void sort_by_prefixes(std::vector<PrefixKey>& keys, size_t first, size_t last, size_t depth,
                      const KeyAt& key_at, const Length& length, const Tie& tie) {
  const auto begin = keys.begin();
  std::sort(begin + long(first), begin + long(last),
            [](const PrefixKey& a, const PrefixKey& b) { return a.bytes < b.bytes; });
  for (size_t run = first; run < last;) {
    size_t end = run + 1;
    while (end < last && keys[end].bytes == keys[run].bytes) ++end;
    if (end - run > 1) {
      bool ended = true;  // every string of the run ends within these eight bytes
      for (size_t k = run; k < end && ended; ++k) ended = length(keys[k].item) <= depth + 8;
      if (ended) {
        std::sort(begin + long(run), begin + long(end), tie);
      } else {
        for (size_t k = run; k < end; ++k) keys[k].bytes = key_at(keys[k].item, depth + 8);
        sort_by_prefixes(keys, run, end, depth + 8, key_at, length, tie);
      }
    }
    run = end;
  }
}

}  // namespace platform
