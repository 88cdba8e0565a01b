#pragma once
// The 32-bit sum of bytes that the links' checksums are made of.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Four bytes at a time, each pair of bytes in one 16-bit lane of a word: a
// byte loop over a 128 KB block costs a tenth of a millisecond or more under
// the emulator, where a download's blocks come back to back. Which byte
// lands in which lane does not matter to a sum, so the host's byte order
// does not either.
inline std::uint32_t WireByteSum(const std::uint8_t *bytes, std::size_t count) {
  // A lane gains at most 2 * 255 a word: 128 words fit before it is folded.
  constexpr std::size_t kWordsPerFold = 128;
  constexpr std::uint32_t kLanes = 0x00FF00FF;
  std::uint32_t sum = 0;
  while (count >= 4) {
    const std::size_t words = count / 4 < kWordsPerFold ? count / 4 : kWordsPerFold;
    std::uint32_t lanes = 0;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint32_t word;
      std::memcpy(&word, bytes + 4 * i, sizeof word);
      lanes += (word & kLanes) + ((word >> 8) & kLanes);
    }
    sum += (lanes & 0xFFFF) + (lanes >> 16);
    bytes += 4 * words;
    count -= 4 * words;
  }
  for (std::size_t i = 0; i < count; ++i)
    sum += bytes[i];
  return sum;
}
