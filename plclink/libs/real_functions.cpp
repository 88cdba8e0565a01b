#include "plclink/libs/real_functions.h"

#include <cmath>

#include "plclink/libs/real_arithmetic.h"

namespace {

// The library's double result as the library returns it: rounded to double,
// even where the compiler would compute the function inline in a wider
// register (square root).
long double LibraryValue(double value) {
  volatile double stored = value;
  return stored;
}

} // namespace

extern "C" long double real_abs(double x) {
  return std::fabs(x);
}

extern "C" long double SIN(double x) {
  return LibraryValue(std::sin(x));
}

extern "C" long double COS(double x) {
  return LibraryValue(std::cos(x));
}

extern "C" long double TAN(double x) {
  return LibraryValue(std::tan(x));
}

extern "C" long double ASIN(double x) {
  return LibraryValue(std::asin(x));
}

extern "C" long double ACOS(double x) {
  return LibraryValue(std::acos(x));
}

extern "C" long double ATAN(double x) {
  return LibraryValue(std::atan(x));
}

extern "C" long double LN(double x) {
  return LibraryValue(std::log(x));
}

extern "C" long double LOG(double x) {
  return LibraryValue(std::log10(x));
}

extern "C" long double EXP(double x) {
  return LibraryValue(std::exp(x));
}

extern "C" long double SQRT(double x) {
  return LibraryValue(std::sqrt(x));
}

extern "C" long double EXPT(double x, double y) {
  return LibraryValue(std::pow(x, y));
}

extern "C" std::int32_t TRUNC(double x) {
  return static_cast<std::int32_t>(TruncatedLow32(x >= 0 ? std::floor(x) : std::ceil(x)));
}
