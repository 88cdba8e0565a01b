#include "tools/plcclient/byte_sum.h"

namespace plcclient {

std::uint32_t ByteSum(const std::uint8_t *bytes, std::size_t count) {
  // Four sums that do not wait on each other: under the emulator this takes
  // about half the time of one sum carried from byte to byte.
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    a += bytes[i];
    b += bytes[i + 1];
    c += bytes[i + 2];
    d += bytes[i + 3];
  }
  for (; i < count; ++i)
    a += bytes[i];
  return a + b + c + d;
}

} // namespace plcclient
