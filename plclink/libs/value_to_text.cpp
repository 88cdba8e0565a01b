// real_to_string and any_to_string: values of the IEC types as texts.
#include <cmath>
#include <cstring>

#include "plclink/libs/iec_calendar.h"
#include "plclink/libs/iec_conversions.h"
#include "plclink/libs/text_builder.h"
#include "plclink/libs/text_ring.h"

namespace {

thread_local TextRing<5> conversionRing;

const char *ToRing(TextBuilder &text) {
  char *buffer = conversionRing.Next();
  std::memcpy(buffer, text.Text(), text.Length() + 1);
  return buffer;
}

// 10^exponent by repeated multiplication or division of 1.0 by 10.
double PowerOfTen(int exponent) {
  double power = 1.0;
  for (int i = 0; i < exponent; ++i)
    power *= 10;
  for (int i = 0; i > exponent; --i)
    power /= 10;
  return power;
}

// Rounds half away from zero to 6 - k decimals, k the integral part of
// log10|x|: the seven significant digits a REAL carries. A power beyond the
// double range (only for values no REAL holds) leaves x as it is.
double RoundToRealDigits(double x) {
  if (x == 0)
    return x;
  const double power = PowerOfTen(6 - static_cast<int>(std::trunc(std::log10(std::fabs(x)))));
  const double rounded =
      (x >= 0 ? std::trunc(x * power + 0.5) : std::trunc(x * power - 0.5)) / power;
  return std::isfinite(rounded) ? rounded : x;
}

// Up to 15 significant digits of a positive finite x, the first non-zero,
// and the decimal exponent of the first. No digit at all for values below
// 1e-307, where the digit loop never starts.
struct SignificantDigits {
  char digit[15];
  int count = 0;
  int exponent = 0;
};

SignificantDigits DigitsOf(double x) {
  SignificantDigits digits;
  const double logarithm = std::log10(x);
  digits.exponent = static_cast<int>(logarithm);
  if (logarithm < 0 && logarithm != digits.exponent)
    --digits.exponent;
  double scale = PowerOfTen(digits.exponent);
  double tolerance = 0;
  for (; scale >= 1e-307 && digits.count < 15; scale /= 10) {
    int d = static_cast<int>(x / scale + 5e-14);
    if (d > 9) {
      if (digits.count == 0) { // the logarithm fell short by one
        std::memcpy(digits.digit, "100", 3);
        digits.count = 3;
        ++digits.exponent;
        break;
      }
      d = 0;
    }
    if (digits.count == 0) {
      if (d == 0)
        continue;
      tolerance = 5.0 * scale / 1e16;
    }
    digits.digit[digits.count++] = static_cast<char>('0' + d);
    x = x - d * scale + tolerance;
  }
  return digits;
}

// The digits from `first` on without trailing zeros, but at least one when
// there are any.
void PutFraction(TextBuilder &text, const SignificantDigits &digits, int first) {
  if (first >= digits.count)
    return;
  int end = digits.count;
  while (end > first + 1 && digits.digit[end - 1] == '0')
    --end;
  for (int i = first; i < end; ++i)
    text.Put(digits.digit[i]);
}

void PutDouble(TextBuilder &text, double x) {
  if (std::isnan(x)) {
    text.Put("NaN");
    return;
  }
  if (x < 0) {
    text.Put('-');
    x = -x;
  }
  if (std::isinf(x)) {
    text.Put("Inf");
    return;
  }
  const SignificantDigits digits = x == 0 ? SignificantDigits{} : DigitsOf(x);
  if (digits.count == 0) {
    text.Put("0.0");
    return;
  }
  if (digits.exponent >= 0 && digits.exponent <= 13) {
    for (int i = 0; i <= digits.exponent; ++i)
      text.Put(i < digits.count ? digits.digit[i] : '0');
    text.Put('.');
    PutFraction(text, digits, digits.exponent + 1);
    return;
  }
  text.Put(digits.digit[0]);
  text.Put('.');
  PutFraction(text, digits, 1);
  text.Put('e');
  if (digits.exponent < 0)
    text.Put('-');
  text.PutUnsigned(static_cast<std::uint32_t>(std::abs(digits.exponent)), 1);
}

// A REAL from its bit pattern, in integer arithmetic: six digits m and a
// decimal exponent, printed as m.mmmmm with an exponent of at least two
// digits, or without exponent when the point can move into the six digits.
void PutRealBits(TextBuilder &text, std::uint32_t bits) {
  std::uint32_t m = (bits & 0x7FFFFF) | 0x800000;
  int e = static_cast<int>((bits >> 23) & 0xFF) - 23; // the exponent field as it is, also 0 and 255
  int decimal = 0;
  while (e > 127) {
    m *= 2;
    --e;
    if (m > 0x7FFFFFFF) {
      m /= 10;
      ++decimal;
    }
  }
  while (e < 127) {
    while (m < 0x19999999) {
      m *= 10;
      --decimal;
    }
    m /= 2;
    ++e;
  }
  while (m >= 1000000) {
    m = (m + 5) / 10;
    ++decimal;
  }
  if (bits & 0x80000000)
    text.Put('-');
  const unsigned k = decimal >= -5 && decimal <= 0 ? static_cast<unsigned>(-decimal) : 5;
  std::uint32_t power = 1;
  for (unsigned i = 0; i < k; ++i)
    power *= 10;
  text.PutUnsigned(m / power, 6 - k);
  text.Put('.');
  text.PutUnsigned(m % power, k);
  decimal += static_cast<int>(k);
  if (decimal != 0) {
    text.Put('e');
    if (decimal < 0)
      text.Put('-');
    text.PutUnsigned(static_cast<std::uint32_t>(std::abs(decimal)), 2);
  }
}

// Minutes, seconds and milliseconds, each only when not 0: hours and days
// are not formed.
void PutTime(TextBuilder &text, std::uint32_t ms) {
  text.Put("T#");
  if (ms == 0) {
    text.Put("0ms");
    return;
  }
  const struct {
    std::uint32_t amount;
    const char *unit;
  } parts[] = {{ms / 60000, "m"}, {ms % 60000 / 1000, "s"}, {ms % 1000, "ms"}};
  for (const auto &part : parts) {
    if (part.amount != 0) {
      text.PutUnsigned(part.amount, 1);
      text.Put(part.unit);
    }
  }
}

void PutDate(TextBuilder &text, std::uint32_t seconds) {
  const CalendarDate date = CalendarDateOf(seconds / kSecondsPerDay);
  text.PutUnsigned(date.year, 4);
  text.Put('-');
  text.PutUnsigned(date.month, 2);
  text.Put('-');
  text.PutUnsigned(date.day, 2);
}

// Hours are not taken modulo 24; milliseconds only when not 0.
void PutTimeOfDay(TextBuilder &text, std::uint32_t ms) {
  text.PutUnsigned(ms / 3600000, 2);
  text.Put(':');
  text.PutUnsigned(ms / 60000 % 60, 2);
  text.Put(':');
  text.PutUnsigned(ms / 1000 % 60, 2);
  if (ms % 1000 != 0) {
    text.Put('.');
    text.PutUnsigned(ms % 1000, 3);
  }
}

} // namespace

extern "C" const char *real_to_string(double value, std::int32_t type) {
  TextBuilder text;
  PutDouble(text, type == kIecReal && std::isfinite(value) ? RoundToRealDigits(value) : value);
  return ToRing(text);
}

extern "C" const char *any_to_string(std::uint32_t value, std::int32_t type) {
  TextBuilder text;
  switch (type) {
  case kIecBool:
    text.Put(value == 1 ? "TRUE" : "FALSE");
    break;
  case kIecSint:
  case kIecInt:
  case kIecDint:
    if (static_cast<std::int32_t>(value) < 0) {
      text.Put('-');
      value = 0 - value;
    }
    text.PutUnsigned(value, 1);
    break;
  case kIecReal:
    if (value == 0)
      return "0";
    PutRealBits(text, value);
    break;
  case kIecTime:
    PutTime(text, value);
    break;
  case kIecDate:
    text.Put("D#");
    PutDate(text, value);
    break;
  case kIecTimeOfDay:
    text.Put("TOD#");
    PutTimeOfDay(text, value);
    break;
  case kIecDateAndTime:
    text.Put("DT#");
    PutDate(text, value);
    text.Put('-');
    PutTimeOfDay(text, value % kSecondsPerDay * 1000);
    break;
  default:
    text.PutUnsigned(value, 1);
    break;
  }
  return ToRing(text);
}
