#pragma once
// Memory that holds native PLC code: readable, writable and executable.
// Address space for the largest size is reserved when the memory is made, so
// its base never moves when it is resized: addresses that code, tables and
// other threads hold stay valid.

#include <cstddef>
#include <cstdint>

namespace host {

class CodeMemory {
public:
  // Address space reserved when no other amount is asked for.
  static constexpr std::size_t kDefaultReserve = 32u << 20;

  CodeMemory() = default;
  ~CodeMemory() { Release(); }
  CodeMemory(const CodeMemory &) = delete;
  CodeMemory &operator=(const CodeMemory &) = delete;

  // Reserves `reserve` bytes of address space and makes the first `size`
  // bytes usable, zeroed. False when the address space cannot be had, the
  // size exceeds the reserve or too many code memories exist.
  bool Create(std::size_t size, std::size_t reserve = kDefaultReserve);

  // Changes the usable size; the base stays. Bytes below the smaller of the
  // two sizes keep their values, bytes beyond it read as zero. False (nothing
  // changed) when the size exceeds the reserve.
  bool Resize(std::size_t size);

  // Returns the memory and its address space; the object becomes empty.
  void Release();

  std::uint8_t *base() const { return base_; }
  std::size_t size() const { return size_; }
  std::size_t reserve() const { return reserve_; }
  bool Contains(std::uintptr_t address, std::size_t length) const {
    auto start = reinterpret_cast<std::uintptr_t>(base_);
    return base_ != nullptr && address >= start && length <= size_ &&
           address - start <= size_ - length;
  }

private:
  std::uint8_t *base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;
  std::size_t reserve_ = 0;
  int slot_ = -1;
};

// True when [address, address + length) lies inside one live code memory.
// Safe in a signal handler: it reads a fixed table without locks.
bool CodeMemoryContains(std::uintptr_t address, std::size_t length);

} // namespace host
