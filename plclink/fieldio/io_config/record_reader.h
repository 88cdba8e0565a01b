#pragma once
// A bounded little-endian reader over the bytes of a downloaded record.
// Every read checks the bytes left first; a read that does not fit moves
// nothing and reports false, so a parser stops at the record's end.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::uint16_t LoadU16(const std::uint8_t *at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t LoadU32(const std::uint8_t *at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

class RecordReader {
public:
  RecordReader(const std::uint8_t *data, std::size_t size, std::size_t at = 0)
      : data_(data), size_(size), at_(at <= size ? at : size) {}

  std::size_t Position() const { return at_; }
  std::size_t Left() const { return size_ - at_; }
  const std::uint8_t *Here() const { return data_ + at_; }
  bool Has(std::uint64_t count) const { return count <= Left(); }

  bool U8(std::uint8_t &value) {
    if (!Has(1))
      return false;
    value = data_[at_++];
    return true;
  }
  bool U16(std::uint16_t &value) {
    if (!Has(2))
      return false;
    value = LoadU16(data_ + at_);
    at_ += 2;
    return true;
  }
  bool I16(std::int16_t &value) {
    std::uint16_t raw;
    if (!U16(raw))
      return false;
    value = static_cast<std::int16_t>(raw);
    return true;
  }
  bool U32(std::uint32_t &value) {
    if (!Has(4))
      return false;
    value = LoadU32(data_ + at_);
    at_ += 4;
    return true;
  }
  bool Skip(std::uint64_t count) {
    if (!Has(count))
      return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  bool Copy(void *out, std::uint64_t count) {
    if (!Has(count))
      return false;
    if (count)
      std::memcpy(out, data_ + at_, static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return true;
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t at_;
};
