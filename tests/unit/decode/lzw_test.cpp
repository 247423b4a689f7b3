// The LZW unit on byte arrays, its fast and its plain decoder alike: round
// trips through the test encoder, the edge cases of the code stream, and a
// comparison with a byte-by-byte decoder that follows the decoding rules
// literally (block buffer shifted in place, pixel stack), on thousands of
// hostile streams.
#include "decode/lzw.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "decode/decode.h"
#include "support/gif_writer.h"

namespace {

using decode::ReadStatus;

using testsupport::Bytes;

struct VectorSink : decode::lzw::RowSink {
  int32_t width = 0;
  Bytes pixels;
  int calls = 0;
  void put_rows(const uint8_t* rows, int32_t count) override {
    pixels.insert(pixels.end(), rows, rows + size_t(count) * size_t(width));
    ++calls;
  }
};

struct Result {
  ReadStatus status{-1};
  Bytes pixels;  // complete rows
  size_t consumed = 0;
};

// Runs the plain decoder on `data` (sub-blocks, without the min code size byte).
Result run_compact(const Bytes& data, int min_code_size, int32_t width) {
  auto tables = std::make_unique<decode::lzw::CompactTables>();
  std::vector<uint8_t> row(size_t(width > 0 ? width : 1));
  VectorSink sink;
  sink.width = width;
  decode::MemorySource source(data.data(), data.size());
  Result r;
  r.status = decode::lzw::decode_compact(source, min_code_size, width, *tables, row.data(), sink);
  r.pixels = sink.pixels;
  r.consumed = source.position();
  return r;
}

// Runs the decoder on `data` (sub-blocks, without the min code size byte);
// a `buffer_rows` of -1 runs the plain decoder.
Result run(const Bytes& data, int min_code_size, int32_t width, int32_t buffer_rows = 0) {
  if (buffer_rows == -1) return run_compact(data, min_code_size, width);
  auto tables = std::make_unique<decode::lzw::Tables>();
  if (buffer_rows == 0) buffer_rows = decode::lzw::rows_per_buffer(width);
  std::vector<uint8_t> out(size_t(decode::lzw::output_bytes(width, buffer_rows)));
  VectorSink sink;
  sink.width = width;
  decode::MemorySource source(data.data(), data.size());
  Result r;
  r.status =
      decode::lzw::decode(source, min_code_size, width, *tables, out.data(), buffer_rows, sink);
  r.pixels = sink.pixels;
  r.consumed = source.position();
  return r;
}

// The decoding rules taken literally, one byte and one pixel at a time.
Result literal_decode(const Bytes& data, int min_code_size, int32_t width) {
  decode::MemorySource src(data.data(), data.size());
  uint8_t buf[256] = {};
  int pos = 0, end = 0, taken = 8;
  auto next_byte = [&]() -> bool {
    if (++pos < end) return true;
    int n = src.get_byte();
    if (n < 0) return false;
    end = n >= 1 ? int(src.read(buf, size_t(n))) : 0;
    pos = 0;
    return true;
  };
  std::vector<int> prefix(4096, 0), suffix(4096, 0);
  std::vector<uint8_t> stack;
  const int clear = 1 << min_code_size;
  int next = clear + 2, size = min_code_size + 1, top = 1 << size, old = -1, first = -1;
  Result r;
  Bytes row;
  auto pixel = [&](int v) {
    if (width == 0) return;
    row.push_back(uint8_t(v));
    if (int32_t(row.size()) == width) {
      r.pixels.insert(r.pixels.end(), row.begin(), row.end());
      row.clear();
    }
  };
  for (;;) {
    int code;
    if (taken == 8) {
      if (!next_byte()) {
        r.status = ReadStatus::unexpected_eof;
        break;
      }
      taken = 0;
    }
    code = buf[pos];
    int total = size + taken;
    if (total <= 8) {
      buf[pos] = uint8_t(buf[pos] >> size);
      taken = total;
    } else {
      if (!next_byte()) {
        r.status = ReadStatus::unexpected_eof;
        break;
      }
      code |= buf[pos] << (8 - taken);
      if (total <= 16) {
        taken = total - 8;
      } else {
        if (!next_byte()) {
          r.status = ReadStatus::unexpected_eof;
          break;
        }
        code |= buf[pos] << (16 - taken);
        taken = total - 16;
      }
      buf[pos] = uint8_t(buf[pos] >> taken);
    }
    code &= (1 << size) - 1;
    int in_code = code;
    if (code == clear + 1) {
      r.status = ReadStatus::ok;
      break;
    }
    if (code > next) {
      r.status = ReadStatus::bad_lzw_code;
      break;
    }
    if (code == clear) {
      next = clear + 2;
      size = min_code_size + 1;
      top = 1 << size;
      old = -1;
      first = -1;
      continue;
    }
    if (code == next) {
      if (old == -1) {
        r.status = ReadStatus::bad_first_code;
        break;
      }
      stack.push_back(uint8_t(first));
      code = old;
    }
    while (code >= clear) {
      stack.push_back(uint8_t(suffix[size_t(code)]));
      code = prefix[size_t(code)];
    }
    first = code;
    pixel(code);
    while (!stack.empty()) {
      pixel(stack.back());
      stack.pop_back();
    }
    if (next < 4096 && old != -1) {
      prefix[size_t(next)] = old;
      suffix[size_t(next)] = first;
      ++next;
      if (next == top && size < 12) {
        ++size;
        top = 1 << size;
      }
    }
    old = in_code;
  }
  r.consumed = src.position();
  return r;
}

Bytes random_pixels(std::mt19937& rng, size_t count, int colours, int run) {
  Bytes p(count);
  std::uniform_int_distribution<int> colour(0, colours - 1), len(1, run);
  for (size_t i = 0; i < count;) {
    uint8_t v = uint8_t(colour(rng));
    for (int n = len(rng); n > 0 && i < count; --n) p[i++] = v;
  }
  return p;
}

TEST(Lzw, RoundTripsThroughTheEncoder) {
  struct Case {
    const char* what;
    int min_code_size, width, height, colours, run;
    testsupport::LzwOptions lzw;
    int block;
  };
  testsupport::LzwOptions no_clear;
  no_clear.clearFirst = false;
  testsupport::LzwOptions full;
  full.clearWhenFull = false;
  testsupport::LzwOptions clears;
  clears.clearBefore = {0, 1, 2, 77, 78, 500, 4000, 9999};
  const Case cases[] = {
      {"two colours, 1-byte sub-blocks", 2, 37, 11, 2, 3, {}, 1},
      {"sixteen colours, 13-byte sub-blocks", 4, 64, 64, 16, 2, {}, 13},
      {"256 colours noise", 8, 300, 200, 256, 1, {}, 255},
      {"no leading clear", 8, 100, 100, 256, 1, no_clear, 255},
      {"table fills and stays full", 8, 400, 300, 256, 2, full, 255},
      {"clear codes anywhere", 3, 100, 100, 8, 4, clears, 200},
      {"long runs", 8, 2000, 50, 3, 5000, {}, 255},
      {"one pixel", 2, 1, 1, 1, 1, {}, 255},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes pixels = random_pixels(rng, size_t(c.width) * size_t(c.height), c.colours, c.run);
    testsupport::SubBlockOptions blocks;
    blocks.size = c.block;
    Bytes data = testsupport::sub_blocks(
        testsupport::lzw_encode(pixels.data(), pixels.size(), c.min_code_size, c.lzw), blocks);
    for (int32_t buffer_rows : {1, 3, 0, -1}) {
      Result r = run(data, c.min_code_size, c.width, buffer_rows);
      EXPECT_EQ(r.status, ReadStatus::ok);
      EXPECT_EQ(r.pixels, pixels);
      // The block terminator after the data stays unread.
      EXPECT_EQ(r.consumed, data.size() - 1);
    }
  }
}

TEST(Lzw, LeadingClearCodeChangesNothing) {
  std::mt19937 rng(3);
  Bytes pixels = random_pixels(rng, 5000, 16, 3);
  testsupport::LzwOptions with, without;
  without.clearFirst = false;
  Result a =
      run(testsupport::sub_blocks(testsupport::lzw_encode(pixels.data(), pixels.size(), 4, with)),
          4, 50);
  Result b = run(
      testsupport::sub_blocks(testsupport::lzw_encode(pixels.data(), pixels.size(), 4, without)), 4,
      50);
  EXPECT_EQ(a.status, ReadStatus::ok);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(Lzw, HandMadeCodeStreams) {
  struct Case {
    const char* what;
    int min_code_size;
    std::vector<std::pair<uint32_t, int>> codes;
    ReadStatus status;
    Bytes pixels;  // rows of 1 pixel
  };
  const Case cases[] = {
      {"clear, then the code being defined", 2, {{4, 3}, {6, 3}}, ReadStatus::bad_first_code, {}},
      {"first code refers to itself without a clear", 2, {{6, 3}}, ReadStatus::bad_first_code, {}},
      {"code past the table", 2, {{4, 3}, {1, 3}, {7, 3}}, ReadStatus::bad_lzw_code, {1}},
      {"end code at once", 2, {{5, 3}}, ReadStatus::ok, {}},
      {"clear, clear, end", 2, {{4, 3}, {4, 3}, {5, 3}}, ReadStatus::ok, {}},
      // 1, then 6 while 6 is being defined: "1 1"; then 3 defines 7 and the
      // next free slot reaches 8, so the end code has 4 bits.
      {"string defined by its own use",
       2,
       {{1, 3}, {6, 3}, {3, 3}, {5, 4}},
       ReadStatus::ok,
       {1, 1, 1, 3}},
      // The third code defines entry 7, so the next free slot reaches 8 = 2^3
      // and every code after it has 4 bits.
      {"code width grows when the table reaches 2^n",
       2,
       {{1, 3}, {2, 3}, {3, 3}, {0, 4}, {6, 4}, {5, 4}},
       ReadStatus::ok,
       {1, 2, 3, 0, 1, 2}},
      {"pixel values of min code size 8",
       8,
       {{255, 9}, {0, 9}, {128, 9}, {7, 9}, {257, 9}},
       ReadStatus::ok,
       {255, 0, 128, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::CodePacker packer;
    for (auto [code, bits] : c.codes) packer.put(code, bits);
    const Bytes data = testsupport::sub_blocks(packer.finish());
    for (int32_t buffer_rows : {0, -1}) {
      Result r = run(data, c.min_code_size, 1, buffer_rows);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.pixels, c.pixels);
    }
  }
}

TEST(Lzw, WidthReachesTwelveBitsAndStaysThere) {
  // Noise of 256 colours fills the table quickly; without clears the codes
  // stay 12 bits wide once 4096 entries exist.
  std::mt19937 rng(11);
  Bytes pixels = random_pixels(rng, 200000, 256, 1);
  testsupport::LzwOptions full;
  full.clearWhenFull = false;
  Bytes data =
      testsupport::sub_blocks(testsupport::lzw_encode(pixels.data(), pixels.size(), 8, full));
  Result r = run(data, 8, 500);
  EXPECT_EQ(r.status, ReadStatus::ok);
  EXPECT_EQ(r.pixels, pixels);
  EXPECT_EQ(literal_decode(data, 8, 500).pixels, pixels);
}

TEST(Lzw, CutShortEveryWhereEndsWithItsStatus) {
  std::mt19937 rng(5);
  Bytes pixels = random_pixels(rng, 40 * 30, 16, 3);
  testsupport::SubBlockOptions blocks;
  blocks.size = 29;
  Bytes data =
      testsupport::sub_blocks(testsupport::lzw_encode(pixels.data(), pixels.size(), 4), blocks);
  for (size_t cut = 0; cut < data.size(); ++cut) {
    Bytes part(data.begin(), data.begin() + long(cut));
    Result r = run(part, 4, 40, 2);
    Result literal = literal_decode(part, 4, 40);
    ASSERT_EQ(r.status, literal.status) << "cut at " << cut;
    ASSERT_EQ(r.pixels, literal.pixels) << "cut at " << cut;
    Result plain = run(part, 4, 40, -1);
    ASSERT_EQ(plain.status, literal.status) << "cut at " << cut;
    ASSERT_EQ(plain.pixels, literal.pixels) << "cut at " << cut;
    // The rows decoded before the end are kept, and they are right, unless the
    // cut falls just after a length byte: then the empty sub-block makes the
    // codes read the block buffer's first byte once more.
    if (cut % 30 != 1) {
      ASSERT_TRUE(std::equal(r.pixels.begin(), r.pixels.end(), pixels.begin())) << "cut at " << cut;
    }
    if (cut < data.size() - 1) {
      ASSERT_NE(r.status, ReadStatus::ok) << "cut at " << cut;
    }
  }
}

TEST(Lzw, ZeroLengthSubBlocksReuseTheFirstByteOfTheBlockBuffer) {
  // A zero-length sub-block in the middle does not end the data; what the
  // codes read instead is fixed by the rules, and both decoders agree.
  std::mt19937 rng(9);
  Bytes pixels = random_pixels(rng, 3000, 64, 2);
  Bytes codes = testsupport::lzw_encode(pixels.data(), pixels.size(), 6);
  for (int block : {1, 2, 3, 7, 255}) {
    testsupport::SubBlockOptions blocks;
    blocks.size = block;
    blocks.zeroLengthAfter = {0, 1, 2, 5, 6, 40};
    Bytes data = testsupport::sub_blocks(codes, blocks);
    Result literal = literal_decode(data, 6, 30);
    for (int32_t buffer_rows : {0, -1}) {
      Result r = run(data, 6, 30, buffer_rows);
      EXPECT_EQ(r.status, literal.status) << "block " << block;
      EXPECT_EQ(r.pixels, literal.pixels) << "block " << block;
      EXPECT_EQ(r.consumed, literal.consumed) << "block " << block;
    }
  }
  // A zero-length first sub-block reads a byte of zeros: code 0 twice.
  Result r = run({0, 1, 0x28, 0}, 2, 1);  // then "clear" (4) ... codes 0,0 then 101 000 -> end
  Result literal = literal_decode({0, 1, 0x28, 0}, 2, 1);
  EXPECT_EQ(r.status, literal.status);
  EXPECT_EQ(r.pixels, literal.pixels);
}

// Rows that repeat with small changes, in a few colours: long strings, many
// of them used again rows later, and long strings defined by their own use.
Bytes banded_pixels(std::mt19937& rng, int32_t width, int32_t height) {
  Bytes p(size_t(width) * size_t(height));
  Bytes row = random_pixels(rng, size_t(width), 4, width / 3 + 1);
  for (int32_t y = 0; y < height; ++y) {
    if (rng() % 5 == 0) row[rng() % row.size()] = uint8_t(rng() % 4);
    if (rng() % 9 == 0) row = random_pixels(rng, size_t(width), 4, width / 2 + 1);
    std::copy(row.begin(), row.end(), p.begin() + long(y) * width);
  }
  return p;
}

TEST(Lzw, LongStringsComeOutTheSameFromEveryBufferSize) {
  // With several rows in the buffer, long strings are copied from where
  // they were last written; every buffer size must give the same rows as
  // the literal rules, on whole streams and on damaged ones.
  struct Case {
    const char* what;
    int32_t width, height;
    testsupport::LzwOptions lzw;
  };
  testsupport::LzwOptions full;
  full.clearWhenFull = false;
  testsupport::LzwOptions clears;
  clears.clearBefore = {5, 700, 701, 20000, 33333};
  const Case cases[] = {
      {"repeated rows", 300, 200, {}},
      {"wide rows, table kept full", 2000, 40, full},
      {"narrow rows, clear codes anywhere", 37, 1500, clears},
      {"one long run", 4096, 12, {}},
  };
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes pixels = banded_pixels(rng, c.width, c.height);
    if (c.width == 4096) std::fill(pixels.begin(), pixels.end(), uint8_t(2));
    const Bytes data =
        testsupport::sub_blocks(testsupport::lzw_encode(pixels.data(), pixels.size(), 2, c.lzw));
    for (int damaged = 0; damaged < 4; ++damaged) {
      Bytes stream = data;
      for (int k = 0; k < damaged * 3; ++k)
        stream[1 + rng() % (stream.size() - 2)] ^= uint8_t(1 << (rng() % 8));
      const Result literal = literal_decode(stream, 2, c.width);
      if (damaged == 0) {
        EXPECT_EQ(literal.pixels, pixels);
      }
      for (int32_t buffer_rows : {1, 2, 7, 0}) {
        const Result r = run(stream, 2, c.width, buffer_rows);
        EXPECT_EQ(r.status, literal.status) << "damage " << damaged << " rows " << buffer_rows;
        EXPECT_EQ(r.pixels, literal.pixels) << "damage " << damaged << " rows " << buffer_rows;
        EXPECT_EQ(r.consumed, literal.consumed) << "damage " << damaged << " rows " << buffer_rows;
      }
    }
  }
}

TEST(Lzw, ALongStringBegunByTheStringBeingDefinedIsCopiedFromItsOwnPlace) {
  // A run of 1 + 2 + ... + 31 pixels of one colour ends in the code being
  // defined right now, 31 pixels long; the next pixel makes the 32-pixel
  // entry "31 times A, then B", which the next 32 pixels use at once. Each
  // part starts after a clear code with other colours, so the same entries
  // hold other strings each time, all of them still in the buffer.
  Bytes pixels;
  testsupport::LzwOptions lzw;
  for (int part = 0; part < 4; ++part) {
    const uint8_t a = uint8_t(part), b = uint8_t(3 - part);
    lzw.clearBefore.push_back(pixels.size());
    pixels.insert(pixels.end(), 496, a);
    pixels.push_back(b);
    pixels.insert(pixels.end(), 31, a);
    pixels.push_back(b);
  }
  const Bytes data =
      testsupport::sub_blocks(testsupport::lzw_encode(pixels.data(), pixels.size(), 2, lzw));
  for (int32_t buffer_rows : {1, 4, 0}) {
    const Result r = run(data, 2, 23, buffer_rows);  // 92 rows
    EXPECT_EQ(r.status, ReadStatus::ok) << "rows " << buffer_rows;
    EXPECT_EQ(r.pixels, pixels) << "rows " << buffer_rows;
  }
}

TEST(Lzw, AgreesWithTheLiteralRulesOnHostileStreams) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    int min_code_size = 2 + int(rng() % 7);
    int32_t width = int32_t(rng() % 9);
    Bytes data;
    if (round % 3 == 0) {
      // A valid stream, damaged.
      Bytes pixels = random_pixels(rng, 200 + rng() % 2000, 1 << min_code_size, 1 + int(rng() % 4));
      testsupport::SubBlockOptions blocks;
      blocks.size = 1 + int(rng() % 255);
      data = testsupport::sub_blocks(
          testsupport::lzw_encode(pixels.data(), pixels.size(), min_code_size), blocks);
      for (int k = int(rng() % 4); k > 0; --k) data[rng() % data.size()] = uint8_t(rng());
    } else {
      // Random sub-blocks, zero lengths among them.
      int blocks = int(rng() % 12);
      for (int b = 0; b < blocks; ++b) {
        int n = rng() % 4 == 0 ? 0 : int(rng() % 40);
        data.push_back(uint8_t(n));
        for (int i = 0; i < n; ++i) data.push_back(uint8_t(rng() % 4 ? rng() & 0x0F : rng()));
      }
      if (rng() % 2) data.resize(rng() % (data.size() + 1));
    }
    Result literal = literal_decode(data, min_code_size, width);
    for (int32_t buffer_rows : {1, -1}) {
      Result r = run(data, min_code_size, width, buffer_rows);
      ASSERT_EQ(r.status, literal.status) << "round " << round << " rows " << buffer_rows;
      ASSERT_EQ(r.pixels, literal.pixels) << "round " << round << " rows " << buffer_rows;
      ASSERT_EQ(r.consumed, literal.consumed) << "round " << round << " rows " << buffer_rows;
    }
  }
}

}  // namespace
