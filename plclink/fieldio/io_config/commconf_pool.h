#pragma once
// The fixed pool that holds every "CommConf" node, table, parameter,
// connector and special-data block.

#include <cstdint>

class CommConfPool {
public:
  static constexpr std::uint32_t kSize = 10000;

  // Takes count bytes, rounded up to a multiple of 4, zeroed. A count of 0
  // gives null and succeeds; a count that does not fit fails. Every call
  // counts as an attempt.
  bool Reserve(std::uint64_t count, void *&out);

  void Reset();
  std::uint32_t Fill() const { return fill_; }
  bool Attempted() const { return attempted_; }

private:
  alignas(8) std::uint8_t bytes_[kSize];
  std::uint32_t fill_ = 0;
  bool attempted_ = false;
};
