#pragma once
// Byte-order swaps for values that cross to a peer of the other byte order.

#include <cstdint>

constexpr std::uint16_t Swap16(std::uint16_t value) {
  return std::uint16_t(value << 8 | value >> 8);
}

constexpr std::uint32_t Swap32(std::uint32_t value) {
  return value << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}
