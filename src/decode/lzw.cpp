// The GIF LZW decoder.
//
// The table keeps, for every code, its string length and its last block of
// up to 8 pixels; the rest of the string is the prefix code's, a multiple
// of 8 pixels long. A string is written backwards into
// the output 8 bytes at a time, straight where it belongs, so there is no
// pixel stack and no per-pixel call. Codes are taken from a window of
// sub-block bytes with one unaligned load each.
//
// A long string (32 pixels or more) is copied instead from where it was
// last written, while the output buffer still holds that place. Where each
// long entry was last written is kept behind the rows of a buffer of
// several rows; a buffer of one row holds too little of the output to copy
// from, and needs no more room than the rows.
//
// Sub-blocks are read one at a time, only when a code needs bits beyond
// those already held, so the file is left just after the sub-block that
// held the last code used. A sub-block of length 0 does not end the data:
// the code goes on with the byte that the block buffer starts with, as it
// was left after the codes that ended in it, and that byte is put into the
// window in its place.
#include "decode/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decode/decode.h"

namespace decode::lzw {

static_assert(std::endian::native == std::endian::little,
              "codes are read with little-endian loads");

namespace {

// Behind the rows: room for a string begun in the last row. No string's
// writing, its 8- and 32-byte stores included, passes 4096 bytes from its start.
constexpr int64_t kSlack = kMaxString + 16;

// The compressed bytes in hand and how far the codes have used them.
struct Window {
  uint64_t bitpos = 0;     // next bit to read
  uint64_t limit = 0;      // bits that codes may use before the next look at the input
  uint32_t avail = 0;      // bytes held
  uint32_t start = 0;      // index of the byte that the block buffer starts with
  bool start_open = true;  // that byte may still be shifted by codes ending in it
  uint8_t start_left = 0;  // what the codes have left of it
};

// Called when the next code needs bits beyond `limit`. First settles what the
// codes left of the block buffer's first byte (every code ending in it has
// been read by now), then fetches one sub-block when still more bits are
// needed. Answers 0, or 6 at the end of the file.
ReadStatus refill(Window& w, ByteSource& source, uint8_t* window, uint32_t code_size) {
  if (w.start_open) {
    uint64_t first_bit = uint64_t(w.start) * 8;
    uint64_t used = w.bitpos > first_bit ? w.bitpos - first_bit : 0;
    w.start_left = used >= 8 ? 0 : uint8_t(window[w.start] >> used);
    w.start_open = false;
    w.limit = uint64_t(w.avail) * 8;
    if (w.bitpos + code_size <= w.limit) return ReadStatus::ok;
  }
  int length = source.get_byte();
  if (length < 0) return ReadStatus::unexpected_eof;
  if (w.avail + 256 > Tables::kWindow) {
    uint32_t keep = uint32_t(w.bitpos >> 3);
    std::memmove(window, window + keep, w.avail - keep);
    w.avail -= keep;
    w.bitpos -= uint64_t(keep) * 8;
  }
  uint32_t got = length > 0 ? uint32_t(source.read(window + w.avail, size_t(length))) : 0;
  if (got == 0) {
    // Nothing new in the block buffer: its first byte is read once more.
    window[w.avail] = w.start_left;
    got = 1;
  }
  w.start = w.avail;
  w.avail += got;
  w.start_open = true;
  w.limit = uint64_t(w.start + 1) * 8;
  return ReadStatus::ok;
}

// How far back a long string is copied from. Every kMarkEvery bytes of
// output the entries written kReach bytes ago or longer are given the
// distance kReach; as kReach + kMarkEvery + the longest string stays below
// 2^32, a distance below kReach computed from 32 bits is the true one.
constexpr uint32_t kCopyFrom = 32;  // strings this long are copied from their last writing
constexpr uint32_t kReach = 1u << 31;
constexpr uint32_t kMarkEvery = 1u << 30;
static_assert(uint64_t(kReach) + kMarkEvery + kMaxString < (uint64_t(1) << 32));

// The output offsets (their low 32 bits) where the long entries were last
// written, kept as bytes behind the rows of the output buffer.
struct Places {
  uint8_t* bytes = nullptr;
  uint32_t get(uint32_t code) const {
    uint32_t at;
    std::memcpy(&at, bytes + size_t(code) * 4, 4);
    return at;
  }
  void set(uint32_t code, uint32_t at) { std::memcpy(bytes + size_t(code) * 4, &at, 4); }
};
constexpr int64_t kPlacesBytes = int64_t(kMaxCodes) * 4;

// The rows, then the string spill, then the places when there are several rows.
int64_t rows_bytes(int32_t width, int32_t rows) {
  return (width > 0 ? int64_t(width) * rows : 0) + kSlack;
}
bool has_places(int32_t width, int32_t rows) {
  return width > 0 && rows > 1;
}

// For a string of kCopyFrom - 1 pixels or more written at output offset
// `now`: the entry `follow` that the next code defines (this string and the
// next one's first pixel) begins there too. A string of kCopyFrom pixels or
// more is copied from its last place when the buffer, whose `o` bytes lie
// before dst, still holds it, and its new place is noted. True when it was copied, with
// its first pixel in `*first`. Up to 31 bytes behind it are overwritten.
// Kept apart from the loop, which mostly meets short strings.
[[gnu::noinline]] bool copy_long(const Tables& t, Places places, uint32_t code, uint32_t follow,
                                 uint8_t* dst, int64_t o, uint32_t now, uint8_t* first) {
  const uint32_t less1 = t.lengthLess1[code];
  if (follow < kMaxCodes) places.set(follow, now);
  if (less1 < kCopyFrom - 1) return false;
  const uint32_t distance = now - places.get(code);
  places.set(code, now);
  if (distance <= less1 || distance >= kReach || distance > o) return false;
  // The source ends before dst, so each of its bytes is read before
  // anything is written over it.
  const uint8_t* src = dst - distance;
  for (uint32_t k = 0; k <= less1; k += 32) std::memcpy(dst + k, src + k, 32);
  *first = src[0];
  return true;
}

// Writes the string of `code` at `dst`, where the buffer holds the `o`
// bytes before it, at output offset `now` (used with kCopyLong, as is
// `follow`, the entry the next code defines); answers its length, and its
// first pixel in `*first`. Up to 7 bytes behind the string are overwritten
// (31 when it is copied).
template <bool kCopyLong>
inline uint32_t emit(const Tables& t, Places places, uint32_t code, uint32_t follow, uint8_t* dst,
                     int64_t o, uint64_t now, uint8_t* first) {
  const uint32_t less1 = t.lengthLess1[code];
  uint8_t* p = dst + (less1 & ~7u);
  uint64_t block;
  std::memcpy(&block, t.block[code], 8);
  std::memcpy(p, &block, 8);
  if (less1 >= 8) {
    if constexpr (kCopyLong) {
      if (less1 >= kCopyFrom - 2 &&
          copy_long(t, places, code, follow, dst, o, uint32_t(now), first))
        return less1 + 1;
    }
    for (uint32_t k = less1 >> 3; k != 0; --k) {
      code = t.prefix[code];
      p -= 8;
      std::memcpy(&block, t.block[code], 8);
      std::memcpy(p, &block, 8);
    }
  }
  *first = uint8_t(block);  // the block written last starts the string
  return less1 + 1;
}

// Gives every entry written kReach bytes before `now` or longer the
// distance kReach.
void mark_far(Places places, uint32_t now) {
  for (uint32_t code = 0; code < kMaxCodes; ++code)
    if (now - places.get(code) >= kReach) places.set(code, now - kReach);
}

// Hands the complete rows to the sink and keeps the incomplete one.
int64_t flush(uint8_t* out, int64_t used, int32_t width, RowSink& sink) {
  if (width <= 0) return 0;
  int64_t rows = used / width;
  if (rows == 0) return used;
  sink.put_rows(out, int32_t(rows));
  int64_t done = rows * width;
  std::memmove(out, out + done, size_t(used - done));
  return used - done;
}

}  // namespace

int64_t output_bytes(int32_t width, int32_t rows) {
  return rows_bytes(width, rows) + (has_places(width, rows) ? kPlacesBytes : 0);
}

int32_t rows_per_buffer(int32_t width) {
  if (width <= 0) return 1;
  int32_t rows = 65536 / width;
  return rows < 1 ? 1 : rows;
}

namespace {

// Defines `entry` as the string of `old` followed by `pixel`.
inline void define(Tables& t, uint32_t entry, uint32_t old, uint8_t pixel) {
  const uint32_t less1 = t.lengthLess1[old];
  if ((less1 & 7) != 7) {
    std::memcpy(t.block[entry], t.block[old], 8);
    t.block[entry][(less1 & 7) + 1] = pixel;
    t.prefix[entry] = t.prefix[old];
  } else {
    t.block[entry][0] = pixel;
    t.prefix[entry] = uint16_t(old);
  }
  t.lengthLess1[entry] = uint16_t(less1 + 1);
}

// The decoder itself; with kCopyLong, long strings are copied from their
// last place in the buffer (a buffer of one row holds too little of the
// output for that to pay).
template <bool kCopyLong>
ReadStatus run(ByteSource& source, int min_code_size, int32_t width, Tables& t, uint8_t* out,
               int32_t buffer_rows, RowSink& sink) {
  const uint32_t clear = 1u << min_code_size;
  const uint32_t end = clear + 1;
  for (uint32_t root = 0; root < clear; ++root) {
    t.lengthLess1[root] = 0;
    t.prefix[root] = 0;
    std::memset(t.block[root], 0, 8);
    t.block[root][0] = uint8_t(root);
  }
  Places places;
  if constexpr (kCopyLong) {
    places.bytes = out + rows_bytes(width, buffer_rows);
    for (uint32_t code = 0; code < kMaxCodes; ++code) places.set(code, 0 - kReach);
  }
  std::memset(t.window, 0, sizeof t.window);

  uint32_t code_size = uint32_t(min_code_size) + 1;
  uint32_t mask = (1u << code_size) - 1;
  uint32_t top = 1u << code_size;
  uint32_t next = clear + 2;
  int32_t old = -1;
  const int64_t capacity = width > 0 ? int64_t(width) * buffer_rows : 0;
  int64_t o = 0;        // bytes in the buffer
  uint64_t base = 0;    // the output offset of the buffer's first byte
  uint64_t marked = 0;  // the output offset at the last marking of far entries
  int64_t event = kCopyLong ? std::min<int64_t>(capacity, kMarkEvery) : capacity;
  Window w;
  uint64_t bitpos = 0, limit = 0;
  const uint8_t* const window = t.window;
  ReadStatus status = ReadStatus::ok;

  // Writes the string of `code` at the end of the buffer; `follow` is the
  // entry that the next code defines, this string and one pixel.
  auto put = [&](uint32_t code, uint32_t follow, uint8_t* first) {
    o += emit<kCopyLong>(t, places, code, follow, out + o, o, base + uint64_t(o), first);
  };
  // After each code: hands full rows on, and marks far entries when due.
  auto settle = [&]() {
    if (o < event) [[likely]]
      return;
    if (o >= capacity) {
      const int64_t done = o - flush(out, o, width, sink);
      base += uint64_t(done);
      o -= done;
    }
    if constexpr (kCopyLong) {
      if (base + uint64_t(o) - marked >= kMarkEvery) {
        marked = base + uint64_t(o);
        mark_far(places, uint32_t(marked));
      }
      event = std::min<int64_t>(capacity, int64_t(marked + kMarkEvery - base));
    } else {
      event = capacity;
    }
  };

  for (;;) {
    if (old >= 0 && next < top) {
      // A run of ordinary codes, each a root or a defined string that
      // defines one entry; the run stops before the window runs out, before
      // the code width grows, and at any other code.
      const uint64_t stop = std::min<uint64_t>(limit, bitpos + uint64_t(top - next) * code_size);
      while (bitpos + code_size <= stop) {
        uint32_t raw;
        std::memcpy(&raw, window + (bitpos >> 3), 4);
        const uint32_t code = (raw >> (bitpos & 7)) & mask;
        if (code >= next || code - clear < 2) break;
        bitpos += code_size;
        uint8_t first;
        put(code, next + 1, &first);
        define(t, next, uint32_t(old), first);
        ++next;
        old = int32_t(code);
        settle();
      }
      if (next == top && code_size < 12) {
        ++code_size;
        mask = (1u << code_size) - 1;
        top <<= 1;
      }
    }

    // One code of any kind.
    if (bitpos + code_size > limit) {
      w.bitpos = bitpos;
      status = refill(w, source, t.window, code_size);
      bitpos = w.bitpos;
      limit = w.limit;
      if (status != ReadStatus::ok) break;
      continue;
    }
    uint32_t raw;
    std::memcpy(&raw, window + (bitpos >> 3), 4);
    const uint32_t code = (raw >> (bitpos & 7)) & mask;
    bitpos += code_size;

    uint8_t first;  // first pixel of this code's string
    if (code < next) {
      if (code - clear < 2) {
        if (code == end) break;
        // Clear: the table holds the roots only.
        next = clear + 2;
        code_size = uint32_t(min_code_size) + 1;
        mask = (1u << code_size) - 1;
        top = 1u << code_size;
        old = -1;
        continue;
      }
      put(code, old >= 0 && next < kMaxCodes ? next + 1 : next, &first);
    } else if (code == next && old >= 0) {
      // The string being defined right now: the previous one and its first pixel.
      uint32_t length = emit<kCopyLong>(t, places, uint32_t(old), next + 1, out + o, o,
                                        base + uint64_t(o), &first);
      out[o + length] = first;
      // The entry after it begins here as well, whatever the length.
      if constexpr (kCopyLong) {
        if (next + 1 < kMaxCodes) places.set(next + 1, uint32_t(base + uint64_t(o)));
      }
      o += length + 1;
    } else {
      status = code == next ? ReadStatus::bad_first_code : ReadStatus::bad_lzw_code;
      break;
    }

    if (old >= 0 && next < kMaxCodes) {
      define(t, next, uint32_t(old), first);
      if (++next == top && code_size < 12) {
        ++code_size;
        mask = (1u << code_size) - 1;
        top <<= 1;
      }
    }
    old = int32_t(code);
    settle();
  }
  flush(out, o, width, sink);
  return status;
}

}  // namespace

ReadStatus decode(ByteSource& source, int min_code_size, int32_t width, Tables& tables,
                  uint8_t* output, int32_t buffer_rows, RowSink& sink) {
  if (has_places(width, buffer_rows))
    return run<true>(source, min_code_size, width, tables, output, buffer_rows, sink);
  return run<false>(source, min_code_size, width, tables, output, buffer_rows, sink);
}

namespace {

// The compact decoder's input: one sub-block at a time in a 256-byte block
// buffer, consumed in place (the byte being read is shifted right as its
// bits are taken), as the GIF bit order asks.
struct BlockReader {
  ByteSource& source;
  uint8_t buffer[256] = {};
  int pos = 0, end = 0;
  int taken = 8;  // bits of buffer[pos] already used

  // Moves to the next byte, fetching a sub-block when the buffer is used
  // up; false at the end of the file. An empty sub-block leaves the buffer
  // as it was, so its first byte is read again.
  bool next_byte() {
    if (++pos < end) return true;
    int length = source.get_byte();
    if (length < 0) return false;
    end = length > 0 ? int(source.read(buffer, size_t(length))) : 0;
    pos = 0;
    return true;
  }

  // The next code of `size` bits; false at the end of the file.
  bool code(int size, uint32_t* out) {
    if (taken == 8) {
      if (!next_byte()) return false;
      taken = 0;
    }
    uint32_t code = buffer[pos];
    const int total = size + taken;
    if (total <= 8) {
      buffer[pos] = uint8_t(buffer[pos] >> size);
      taken = total;
    } else {
      if (!next_byte()) return false;
      code |= uint32_t(buffer[pos]) << (8 - taken);
      if (total <= 16) {
        taken = total - 8;
      } else {
        if (!next_byte()) return false;
        code |= uint32_t(buffer[pos]) << (16 - taken);
        taken = total - 16;
      }
      buffer[pos] = uint8_t(buffer[pos] >> taken);
    }
    *out = code & ((1u << size) - 1);
    return true;
  }
};

}  // namespace

ReadStatus decode_compact(ByteSource& source, int min_code_size, int32_t width, CompactTables& t,
                          uint8_t* row, RowSink& sink) {
  const uint32_t clear = 1u << min_code_size;
  const uint32_t end = clear + 1;
  int code_size = min_code_size + 1;
  uint32_t top = 1u << code_size;
  uint32_t next = clear + 2;
  int32_t old = -1;
  uint32_t first = 0;
  int32_t column = 0;
  BlockReader reader{source};
  // Emitting a pixel: into the row, which goes to the sink when it is full.
  auto pixel = [&](uint32_t value) {
    if (width <= 0) return;
    row[column] = uint8_t(value);
    if (++column == width) {
      sink.put_rows(row, 1);
      column = 0;
    }
  };
  for (;;) {
    uint32_t code;
    if (!reader.code(code_size, &code)) return ReadStatus::unexpected_eof;
    const uint32_t in_code = code;
    if (code == end) return ReadStatus::ok;
    if (code > next) return ReadStatus::bad_lzw_code;
    if (code == clear) {
      next = clear + 2;
      code_size = min_code_size + 1;
      top = 1u << code_size;
      old = -1;
      continue;
    }
    int depth = 0;
    if (code == next) {
      if (old < 0) return ReadStatus::bad_first_code;
      t.stack[depth++] = uint8_t(first);
      code = uint32_t(old);
    }
    while (code >= clear) {
      t.stack[depth++] = t.suffix[code];
      code = t.prefix[code];
    }
    first = code;
    pixel(code);
    while (depth > 0) pixel(t.stack[--depth]);
    if (next < kMaxCodes && old >= 0) {
      t.prefix[next] = uint16_t(old);
      t.suffix[next] = uint8_t(first);
      if (++next == top && code_size < 12) {
        ++code_size;
        top <<= 1;
      }
    }
    old = int32_t(in_code);
  }
}

}  // namespace decode::lzw
