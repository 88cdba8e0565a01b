#pragma once
// Reads a fuzz input front to back: numbers and chunks, zeros once it ends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class FuzzBytes {
public:
  FuzzBytes(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  std::size_t Left() const { return size_ - at_; }
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() { return std::uint16_t(U8() | U8() << 8); }
  std::uint32_t U32() { return U16() | std::uint32_t(U16()) << 16; }
  // The next `count` bytes, fewer when the input ends.
  std::vector<std::uint8_t> Take(std::size_t count) {
    count = count < Left() ? count : Left();
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + count);
    at_ += count;
    return out;
  }
  std::vector<std::uint8_t> Rest() { return Take(Left()); }
  // A chunk led by its u16 length.
  std::vector<std::uint8_t> Chunk() { return Take(U16()); }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t at_ = 0;
};
