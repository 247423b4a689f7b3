// Fuzz target: the LZW unit alone, its fast and its plain decoder side by
// side. The first byte chooses the min code size and the row width; the
// rest is the sub-block data. The two decoders must agree on every input.
#include <cstdlib>
#include <memory>
#include <vector>

#include "decode/byte_source.h"
#include "decode/lzw.h"
#include "fuzz_common.h"

namespace {

struct CollectingSink final : decode::lzw::RowSink {
  int32_t width = 0;
  std::vector<uint8_t> pixels;
  void put_rows(const uint8_t* rows, int32_t count) override {
    pixels.insert(pixels.end(), rows, rows + size_t(count) * size_t(width));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int min_code_size = 2 + data[0] % 7;
  const int32_t width = data[0] >> 3;
  auto tables = std::make_unique<decode::lzw::Tables>();
  const int32_t rows = decode::lzw::rows_per_buffer(width);
  std::vector<uint8_t> out(size_t(decode::lzw::output_bytes(width, rows)));
  CollectingSink fast;
  fast.width = width;
  decode::MemorySource source(data + 1, size - 1);
  const decode::ReadStatus status =
      decode::lzw::decode(source, min_code_size, width, *tables, out.data(), rows, fast);

  auto compact = std::make_unique<decode::lzw::CompactTables>();
  std::vector<uint8_t> row(size_t(width > 0 ? width : 1));
  CollectingSink plain;
  plain.width = width;
  decode::MemorySource again(data + 1, size - 1);
  const decode::ReadStatus plain_status =
      decode::lzw::decode_compact(again, min_code_size, width, *compact, row.data(), plain);
  if (plain_status != status || plain.pixels != fast.pixels ||
      again.position() != source.position())
    std::abort();
  return 0;
}
