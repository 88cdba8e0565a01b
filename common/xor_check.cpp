/*
 * XORs the bytes starting from 0, so empty data has the check byte 0; length never counts the
 * check byte itself.
 */
#include "common/xor_check.h"

namespace {

std::uint8_t XorOf(const std::uint8_t *data, std::uint8_t length) {
  std::uint8_t x = 0;
  for (unsigned n = 0; n < length; ++n)
    x ^= data[n];
  return x;
}

} // namespace

void XorAppend(std::uint8_t *data, std::uint8_t length) {
  data[length] = XorOf(data, length);
}

bool XorCheck(const std::uint8_t *data, std::uint8_t length) {
  return data[length] == XorOf(data, length);
}
