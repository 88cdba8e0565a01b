#include "tools/plcclient/byte_sum.h"

#include <algorithm>
#include <cstring>

namespace plcclient {

std::uint32_t ByteSum(const std::uint8_t *bytes, std::size_t count) {
  // A lane gains at most 2 * 255 a word, so 128 words fit before it is
  // folded into the sum.
  constexpr std::size_t kWordsPerFold = 128;
  constexpr std::uint32_t kLanes = 0x00FF00FF;
  std::uint32_t sum = 0;
  while (count >= 4) {
    const std::size_t words = std::min(count / 4, kWordsPerFold);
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

} // namespace plcclient
