#pragma once
// A reader run as a value, outside the pipeline: the reader of a kind made
// from the registration list, its header read into a descriptor of the
// test's own, and its rows kept as they come.

#include <cstdint>
#include <memory>
#include <vector>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "decode/formats/reader.h"

namespace decode_test {

// Every row a reader gives, in the order given, with the calls around them.
class KeptRows final : public decode::RowSink {
 public:
  explicit KeptRows(size_t row_bytes) : rowBytes_(row_bytes) {}
  void begin() override { ++begun; }
  void put(const uint8_t* pixels, int32_t row) override {
    at.push_back(row);
    rows.emplace_back(pixels, pixels + rowBytes_);
  }
  void end() override { ++ended; }

  std::vector<int32_t> at;                 // the stored place of each row
  std::vector<std::vector<uint8_t>> rows;  // each row's bytes
  int begun = 0, ended = 0;

 private:
  size_t rowBytes_;
};

// The reader of `kind` made as the pipeline makes it.
inline std::unique_ptr<decode::ImageReader> make_reader(image::ImageKind kind, bool two_pass) {
  decode::ReadOptions options;
  options.twoPass = two_pass;
  const decode::Reader* entry = decode::reader_of(kind);
  return entry && entry->make ? entry->make(options) : nullptr;
}

}  // namespace decode_test
