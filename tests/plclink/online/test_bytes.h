#pragma once
// Bytes of the tests' own request and file writers: little-endian fields
// appended or put in place, and copies spoilt at random for short fuzz runs.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testbytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes &Add16(Bytes &b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
  return b;
}
inline Bytes &Add32(Bytes &b, std::uint32_t v) {
  return Add16(Add16(b, v), v >> 16);
}
inline Bytes &Append(Bytes &b, const Bytes &more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}
inline void Put32(Bytes &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = std::uint8_t(v >> (8 * i));
}
// `size` little-endian bytes of v.
inline Bytes Le(std::uint64_t v, unsigned size) {
  Bytes b;
  for (unsigned i = 0; i < size; ++i)
    b.push_back(std::uint8_t(v >> (8 * i)));
  return b;
}

// A copy of `seed` with 1 to 4 edits: a byte set at random, a bit flipped,
// or the bytes behind a random place cut off.
inline Bytes Spoilt(const Bytes &seed, std::mt19937 &random) {
  Bytes b = seed;
  for (int e = 1 + int(random() % 4); e > 0 && !b.empty(); --e) {
    const std::size_t at = random() % b.size();
    switch (random() % 3) {
    case 0:
      b[at] = std::uint8_t(random());
      break;
    case 1:
      b[at] ^= std::uint8_t(1u << (random() % 8));
      break;
    default:
      b.resize(at + 1);
      break;
    }
  }
  return b;
}

} // namespace testbytes
