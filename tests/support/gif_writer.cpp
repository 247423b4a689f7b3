// The GIF writer used by tests, the samples tool and the benchmarks.
#include "support/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testsupport {

// Turns palette indices into a GIF byte stream, with switches for unusual but deliberate layouts.
// For an image without raw data, encode_gif puts the rows in file order, lzw_encode turns them
// into codes with the help of a dictionary, the packer joins the codes into bytes, and sub_blocks
// cuts those into counted pieces. The extension builders return finished blocks that callers place
// before or after images. Between calls the packer holds fewer than 8 pending bits, so a 12-bit
// code fits its 32-bit accumulator.
void CodePacker::put(uint32_t code, int bits) {
  acc_ |= code << count_;
  count_ += bits;
  while (count_ >= 8) {
    bytes_.push_back(uint8_t(acc_));
    acc_ >>= 8;
    count_ -= 8;
  }
}

// Writes the last partial byte, whose unused high bits are zero, and moves the bytes out to the
// caller, so this is the last call of a stream.
Bytes CodePacker::finish() {
  if (count_ > 0) bytes_.push_back(uint8_t(acc_));
  acc_ = 0;
  count_ = 0;
  return std::move(bytes_);
}

namespace {

// The string table of the encoder: (prefix code, pixel) to code, open
// addressing, emptied at every clear by a generation count.
class Dictionary {
 public:
  Dictionary() : slots_(kSize) {}
  // Raising the generation makes every slot count as free at once, without touching the table.
  void clear() { ++generation_; }
  // Probes from the hashed slot until it meets the key or a slot of an older generation. The
  // search ends because codes stay below 4096, so the 16384 slots never fill up.
  int find(uint32_t prefix, uint8_t pixel) const {
    uint32_t key = prefix << 8 | pixel;
    for (uint32_t i = hash(key);; i = (i + 1) & (kSize - 1)) {
      const Slot& s = slots_[i];
      if (s.generation != generation_) return -1;
      if (s.key == key) return s.code;
    }
  }
  // Does not look for duplicates: call it only after find() returned -1 for the same pair.
  void add(uint32_t prefix, uint8_t pixel, int code) {
    uint32_t key = prefix << 8 | pixel;
    uint32_t i = hash(key);
    while (slots_[i].generation == generation_) i = (i + 1) & (kSize - 1);
    slots_[i] = {key, code, generation_};
  }

 private:
  // Must be a power of two for the wrap-around mask, and must match hash(), whose shift by 18
  // leaves 14 bits, 0 to 16383.
  static constexpr uint32_t kSize = 16384;
  struct Slot {
    uint32_t key = 0;
    int code = 0;
    uint32_t generation = 0;
  };
  static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> 18; }
  std::vector<Slot> slots_;
  // Starts above the 0 of a fresh slot, so that new slots count as free.
  uint32_t generation_ = 1;
};

}  // namespace

// Extends the pending string for as long as the dictionary knows it, then writes its code and
// enters the string plus the new pixel. Four pixels of value 1 at code size 2 give clear 4, then
// 1, 6, 1 and end 5, where 6 stands for the pair entered after the first code.
Bytes lzw_encode(const uint8_t* pixels, size_t count, int min_code_size,
                 const LzwOptions& options) {
  const uint32_t clear = 1u << min_code_size;
  CodePacker out;
  Dictionary dict;
  // What the decoder will have after the codes written so far.
  uint32_t next = clear + 2;
  int size = min_code_size + 1;
  bool first = true;
  auto reset = [&] {
    dict.clear();
    next = clear + 2;
    size = min_code_size + 1;
    first = true;
  };
  // Mirrors the decoder, which defines no entry on the first code after a clear and one on each
  // later code until the table is full. With code size 2, next starts at 6 and reaches 8 on the
  // third code, so the fourth is written in 4 bits. The width stops at 12.
  auto put = [&](uint32_t code) {
    out.put(code, size);
    if (!first && next < 4096) {
      ++next;
      if (next == (1u << size) && size < 12) ++size;
    }
    first = false;
  };
  // The clear code still goes out at the old width; only then does the width drop back.
  auto put_clear = [&] {
    out.put(clear, size);
    reset();
  };
  if (options.clearFirst) put_clear();
  std::vector<size_t> clears = options.clearBefore;
  // Sorted so that one cursor can follow the pixel loop; equal indices yield a single clear.
  std::sort(clears.begin(), clears.end());
  size_t next_clear = 0;
  int prefix = -1;
  for (size_t i = 0; i < count; ++i) {
    uint8_t pixel = pixels[i];
    // Such a value would collide with the clear code, the end code or a table entry.
    if (pixel >= clear) throw std::invalid_argument("pixel value above the code size");
    if (next_clear < clears.size() && clears[next_clear] == i) {
      while (next_clear < clears.size() && clears[next_clear] == i) ++next_clear;
      // The pending string's code belongs to the old table, so it must be written before the
      // clear.
      if (prefix >= 0) put(uint32_t(prefix));
      put_clear();
      prefix = -1;
    }
    if (prefix < 0) {
      prefix = pixel;
      continue;
    }
    int code = dict.find(uint32_t(prefix), pixel);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    put(uint32_t(prefix));
    // The decoder defines this entry when it reads the next code.
    if (next < 4096) {
      dict.add(uint32_t(prefix), pixel, int(next));
    } else if (options.clearWhenFull) {
      put_clear();
    }
    prefix = pixel;
  }
  // The loop leaves the last string pending; only an empty input has none.
  if (prefix >= 0) put(uint32_t(prefix));
  if (options.endCode) out.put(clear + 1, size);
  return out.finish();
}

// Puts a length byte before each piece: 600 bytes at size 255 become pieces of 255, 255 and 90.
// Empty data gives just the terminator.
Bytes sub_blocks(const Bytes& data, const SubBlockOptions& options) {
  if (options.size < 1 || options.size > 255) throw std::invalid_argument("sub-block size");
  Bytes out;
  size_t index = 0;
  for (size_t pos = 0; pos < data.size(); pos += size_t(options.size), ++index) {
    size_t n = std::min(data.size() - pos, size_t(options.size));
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(pos), data.begin() + long(pos + n));
    if (std::find(options.zeroLengthAfter.begin(), options.zeroLengthAfter.end(), index) !=
        options.zeroLengthAfter.end())
      out.push_back(0);
  }
  if (options.terminator) out.push_back(0);
  return out;
}

// Picks the smallest table that fits: 5 entries give field 2, a table of 8. Fewer than 2 entries
// give field 0, and the field stops at 7, which is 256.
int palette_size_field(size_t entries) {
  int field = 0;
  while ((size_t(2) << field) < entries && field < 7) ++field;
  return field;
}

// For height 10 the passes take rows 0 8, then 4, then 2 6, then 1 3 5 7 9. The pixels must hold
// width * height bytes.
Bytes interlace_rows(const Bytes& pixels, int width, int height) {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  Bytes out;
  out.reserve(pixels.size());
  for (int pass = 0; pass < 4; ++pass)
    for (int row = kStart[pass]; row < height; row += kStep[pass])
      out.insert(out.end(), pixels.begin() + long(row) * width,
                 pixels.begin() + long(row + 1) * width);
  return out;
}

namespace {

void put16(Bytes& out, int value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

// Fills up with black to the size announced in the flags, or the reader would take the following
// bytes as colours: 5 colours become 8, adding 9 zero bytes.
void put_palette(Bytes& out, const Bytes& palette) {
  size_t entries = size_t(2) << palette_size_field(palette.size() / 3);
  out.insert(out.end(), palette.begin(), palette.end());
  out.resize(out.size() + entries * 3 - palette.size(), 0);
}

}  // namespace

Bytes encode_gif(const GifFile& file) {
  Bytes out;
  if (file.header128) out.resize(128, 0);
  const char* signature = file.version89a ? "GIF89a" : "GIF87a";
  out.insert(out.end(), signature, signature + 6);
  put16(out, file.screenWidth);
  put16(out, file.screenHeight);
  uint8_t packed = 0x70;  // colour resolution 8 bits
  if (!file.globalPalette.empty())
    packed |= 0x80 | palette_size_field(file.globalPalette.size() / 3);
  out.push_back(packed);
  out.push_back(uint8_t(file.background));
  out.push_back(0);
  if (!file.globalPalette.empty()) put_palette(out, file.globalPalette);
  for (const GifImage& image : file.images) {
    out.insert(out.end(), image.extensionsBefore.begin(), image.extensionsBefore.end());
    out.push_back(0x2C);
    put16(out, image.left);
    put16(out, image.top);
    put16(out, image.width);
    put16(out, image.height);
    uint8_t flags = image.interlaced ? 0x40 : 0;
    if (!image.localPalette.empty())
      flags |= 0x80 | palette_size_field(image.localPalette.size() / 3);
    out.push_back(flags);
    if (!image.localPalette.empty()) put_palette(out, image.localPalette);
    if (!image.rawData.empty()) {
      out.insert(out.end(), image.rawData.begin(), image.rawData.end());
      continue;
    }
    int min_code_size = image.minCodeSize;
    // Derived from the largest pixel value alone: 5 gives 3 bits. GIF starts at 2 even for two
    // colours.
    if (min_code_size == 0) {
      uint8_t top = 0;
      for (uint8_t p : image.pixels) top = std::max(top, p);
      min_code_size = 2;
      while ((1 << min_code_size) <= top) ++min_code_size;
    }
    Bytes rows =
        image.interlaced ? interlace_rows(image.pixels, image.width, image.height) : image.pixels;
    out.push_back(uint8_t(min_code_size));
    Bytes data =
        sub_blocks(lzw_encode(rows.data(), rows.size(), min_code_size, image.lzw), image.blocks);
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), file.extensionsAfter.begin(), file.extensionsAfter.end());
  if (file.trailer) out.push_back(0x3B);
  return out;
}

Bytes comment_extension(const std::string& text) {
  Bytes out = {0x21, 0xFE};
  Bytes data = sub_blocks(Bytes(text.begin(), text.end()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The flag byte holds the disposal method from bit 2 and the transparency flag in bit 0: disposal
// 2 with index 5 gives 0x09.
Bytes graphic_control_extension(int delay_cs, int transparent, int disposal) {
  Bytes out = {0x21, 0xF9, 4, uint8_t((disposal & 7) << 2 | (transparent >= 0 ? 1 : 0))};
  put16(out, delay_cs);
  out.push_back(uint8_t(transparent >= 0 ? transparent : 0));
  out.push_back(0);
  return out;
}

// The identifier is padded or cut to 11 characters to match the length byte already written.
Bytes application_extension(const std::string& id11, const Bytes& data) {
  Bytes out = {0x21, 0xFF, 11};
  std::string id = id11;
  id.resize(11, ' ');
  out.insert(out.end(), id.begin(), id.end());
  Bytes blocks = sub_blocks(data);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// The data is the sub-block number 1 and the count, low byte first: 300 loops give 1, 44, 1.
Bytes looping_extension(int loops, const std::string& id11) {
  return application_extension(id11, {1, uint8_t(loops), uint8_t(loops >> 8)});
}

Bytes plain_text_extension(const std::string& text) {
  Bytes out = {0x21, 0x01, 12};
  out.resize(out.size() + 12, 0);  // text grid position, size, cell size, colours
  Bytes data = sub_blocks(Bytes(text.begin(), text.end()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes unknown_extension(uint8_t label, const Bytes& data) {
  Bytes out = {0x21, label};
  Bytes blocks = sub_blocks(data);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// Spreads the ramp over 0 to 255: 4 entries give 0, 85, 170, 255. A single entry is black, which
// avoids dividing by zero.
Bytes grey_palette(int entries) {
  Bytes out;
  for (int i = 0; i < entries; ++i) {
    uint8_t v = uint8_t(entries > 1 ? i * 255 / (entries - 1) : 0);
    out.insert(out.end(), {v, v, v});
  }
  return out;
}

// Index bits 0 to 2 choose red, 3 to 5 green and 6 to 7 blue: index 10 gives red 72, green 36,
// blue 0.
Bytes colour_palette(int entries) {
  Bytes out;
  for (int i = 0; i < entries; ++i)
    out.insert(out.end(), {uint8_t((i & 7) * 255 / 7), uint8_t(((i >> 3) & 7) * 255 / 7),
                           uint8_t(((i >> 6) & 3) * 255 / 3)});
  return out;
}

Bytes solid_gif(int width, int height, uint8_t index, const Bytes& palette) {
  GifFile file;
  file.screenWidth = width;
  file.screenHeight = height;
  file.globalPalette = palette;
  GifImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), index);
  file.images.push_back(image);
  return encode_gif(file);
}

std::string solid_gif_text(int width, int height, uint8_t index, const Bytes& palette) {
  Bytes bytes = solid_gif(width, height, index, palette);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace testsupport
