/*
 * Wraps 32-bit division and remainder so that the operands the processor cannot divide are
 * answered before the operator runs.
 */
#include "plclink/libs/integer_division.h"

extern "C" std::uint32_t long_div(std::uint32_t a, std::uint32_t b) {
  return b == 0 ? 0xFFFFFFFFu : a / b;
}

extern "C" std::uint32_t long_mod(std::uint32_t a, std::uint32_t b) {
  return b == 0 ? a : a % b;
}

extern "C" std::int32_t long_div_signed(std::int32_t a, std::int32_t b) {
  if (b == 0)
    return -1;
  // -2^31 / -1 overflows the divide instruction; the negation wraps instead.
  if (b == -1)
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}

extern "C" std::int32_t long_mod_signed(std::int32_t a, std::int32_t b) {
  if (b == 0)
    return a;
  // The remainder of -2^31 by -1 would overflow like its quotient; dividing by -1 leaves 0 anyway.
  if (b == -1)
    return 0;
  return a % b;
}
