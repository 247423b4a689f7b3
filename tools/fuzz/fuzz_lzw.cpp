// Fuzz target: the LZW unit alone. The first byte chooses the min code size
// and the row width; the rest is the sub-block data.
#include <memory>
#include <vector>

#include "decode/byte_source.h"
#include "decode/lzw.h"
#include "fuzz_common.h"

namespace {

struct CountingSink final : decode::lzw::RowSink {
  int64_t rows = 0;
  void put_rows(const uint8_t*, int32_t count) override { rows += count; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int min_code_size = 2 + data[0] % 7;
  const int32_t width = data[0] >> 3;
  auto tables = std::make_unique<decode::lzw::Tables>();
  const int32_t rows = decode::lzw::rows_per_buffer(width);
  std::vector<uint8_t> out(size_t(decode::lzw::output_bytes(width, rows)));
  CountingSink sink;
  decode::MemorySource source(data + 1, size - 1);
  decode::lzw::decode(source, min_code_size, width, *tables, out.data(), rows, sink);
  return 0;
}
