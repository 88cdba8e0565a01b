#include "plclink/libs/real_arithmetic.h"

namespace {

// value as a variable of type T holds it once stored: rounded by the unit to
// T's precision. The volatile store makes the rounding happen even where the
// compiler would keep the value in a wider register.
template <class T> T StoredAs(long double value) {
  volatile T stored = static_cast<T>(value);
  return stored;
}

// x plus or minus one half, away from zero.
long double HalfAwayFromZero(long double x) {
  return x > 0 ? x + 0.5L : x - 0.5L;
}

} // namespace

std::uint32_t TruncatedLow32(long double value) {
  // Checked so that no conversion leaves the 64-bit range: the negative
  // bound lets every value that truncates to -2^63 through.
  if (!(value > -0x1p63L - 1 && value < 0x1p63L))
    return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

extern "C" long double real_add(float a, float b) {
  return static_cast<long double>(a) + b;
}

extern "C" long double real_sub(float a, float b) {
  return static_cast<long double>(a) - b;
}

extern "C" long double real_mul(float a, float b) {
  return static_cast<long double>(a) * b;
}

extern "C" long double real_div(float a, float b) {
  return static_cast<long double>(a) / b;
}

extern "C" std::uint32_t real_eq(float a, float b) {
  return a == b;
}

extern "C" std::uint32_t real_ne(float a, float b) {
  return a != b;
}

extern "C" std::uint32_t real_lt(float a, float b) {
  return a < b;
}

extern "C" std::uint32_t real_le(float a, float b) {
  return a <= b;
}

extern "C" std::uint32_t real_gt(float a, float b) {
  return a > b;
}

extern "C" std::uint32_t real_ge(float a, float b) {
  return a >= b;
}

extern "C" std::int32_t real_to_long(float x) {
  return static_cast<std::int32_t>(TruncatedLow32(StoredAs<float>(HalfAwayFromZero(x))));
}

extern "C" std::uint32_t real_to_ulong(float x) {
  return TruncatedLow32(StoredAs<float>(HalfAwayFromZero(x)));
}

extern "C" std::uint32_t real_to_dword(double x) {
  return TruncatedLow32(StoredAs<double>(HalfAwayFromZero(x)));
}

extern "C" long double long_to_real(std::int32_t value) {
  return value;
}

extern "C" long double ulong_to_real(std::uint32_t value) {
  return value;
}
