/*
 * Truncates before the range test, which NaN fails, and converts through 64 bits so that -1
 * becomes 0xFFFFFFFF.
 */
#include "extensions/extVar/plc_address.h"

#include <cmath>

bool PlcAddressOf(double value, std::uint32_t &address) {
  const double whole = std::trunc(value);
  if (!(whole >= -2147483648.0 && whole <= 4294967295.0))
    return false;
  address = std::uint32_t(std::int64_t(whole));
  return true;
}
