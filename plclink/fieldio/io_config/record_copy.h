#pragma once
// The framing shared by the "ConfConf", "CAN" and "DP-MASTER" records: a
// NUL-terminated name at 0 and a u32 size at 12, the record being size plus
// a fixed number of bytes long. Their stores keep a heap copy of the record.

#include <cstddef>
#include <cstdint>
#include <vector>

// Checks the record at *position against remaining and copies it. False,
// with copy empty, when the cell or remaining is 0, the name differs or the
// record is longer than remaining (checked in 64 bits, header included).
bool RecordCopy(const std::uint8_t *const *position, std::uint32_t remaining, const char *name,
                std::uint32_t frame, std::vector<std::uint8_t> &copy);

// A store's copy of its record and its loaded flag.
class CopiedRecord {
public:
  // Copies the record and walks the copy; walk(data, size) gives the length
  // taken. Advances the position by it and returns it; 0 when RecordCopy
  // refuses the record.
  template <class Walk>
  std::uint32_t Load(const std::uint8_t **position, std::uint32_t remaining, const char *name,
                     std::uint32_t frame, Walk walk) {
    if (!RecordCopy(position, remaining, name, frame, bytes_))
      return 0;
    const std::size_t taken = walk(bytes_.data(), bytes_.size());
    loaded_ = true;
    *position += taken;
    return static_cast<std::uint32_t>(taken);
  }

  void Release() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    loaded_ = false;
  }

  bool Loaded() const { return loaded_; }
  const std::vector<std::uint8_t> &Bytes() const { return bytes_; }

private:
  std::vector<std::uint8_t> bytes_;
  bool loaded_ = false;
};
