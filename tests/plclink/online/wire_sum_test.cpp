// The links' byte sum against a sum taken byte by byte: every tail length,
// starts off a word boundary, and blocks of all ones long enough to fill the
// lanes it folds.
#include <gtest/gtest.h>

#include <vector>

#include "plclink/online/wire_sum.h"

namespace {

std::uint32_t ByteByByte(const std::uint8_t *bytes, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i)
    sum += bytes[i];
  return sum;
}

TEST(WireByteSum, MatchesASumTakenByteByByte) {
  // The largest link B frame and one byte more, so that every start and
  // length below fits.
  std::vector<std::uint8_t> ones(24 + 0x20000 + 4, 0xFF), mixed(ones.size());
  for (std::size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  for (const std::vector<std::uint8_t> *bytes : {&ones, &mixed})
    for (std::size_t start : {0, 1, 2, 3})
      for (std::size_t count : {0, 1, 2, 3, 4, 5, 7, 511, 512, 513, 515, 516, 24 + 0x20000}) {
        SCOPED_TRACE(testing::Message() << "start " << start << " count " << count);
        EXPECT_EQ(WireByteSum(bytes->data() + start, count),
                  ByteByByte(bytes->data() + start, count));
      }
}

} // namespace
