#pragma once
// Where a reader takes its bytes from: an open image file, or (for tests and
// fuzzing) a block of memory. The readers and the LZW decoder see only this.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {
struct File;
}

namespace decode {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `size` bytes; answers how many were read.
  virtual size_t read(void* buffer, size_t size) = 0;
  // One byte, or -1 at the end.
  virtual int get_byte() = 0;
  // Moves to an absolute offset; false when that cannot be done.
  virtual bool seek(int64_t offset) = 0;
  // Its size in bytes, or -1 when it cannot tell.
  virtual int64_t size() { return -1; }
};

// An open file of the DOS layer (not owned).
class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::File* file) : file_(file) {}
  size_t read(void* buffer, size_t size) override;
  int get_byte() override;
  bool seek(int64_t offset) override;
  int64_t size() override;

 private:
  platform::File* file_;
};

// Bytes in memory (not owned).
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t read(void* buffer, size_t size) override {
    size_t n = size < size_ - pos_ ? size : size_ - pos_;
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  int get_byte() override { return pos_ < size_ ? data_[pos_++] : -1; }
  bool seek(int64_t offset) override {
    if (offset < 0 || static_cast<uint64_t>(offset) > size_) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  int64_t size() override { return static_cast<int64_t>(size_); }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace decode
