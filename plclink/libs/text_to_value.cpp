// string_to_real and string_to_any: IEC texts read into values. Malformed
// text gives 0; digit runs of any length are read without running away.
#include <cstddef>
#include <initializer_list>

#include "plclink/libs/iec_calendar.h"
#include "plclink/libs/iec_conversions.h"

namespace {

constexpr std::uint32_t kRealInfinity = 0x7F800000;
constexpr std::uint32_t kRealSign = 0x80000000;
// Read exponents stop growing here, far beyond every exponent a double holds.
constexpr std::int32_t kExponentCeiling = 100000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

const char *SkipBlanks(const char *text) {
  while (*text == ' ' || *text == '\t')
    ++text;
  return text;
}

// Moves past the first of the prefixes the text starts with; false when none.
bool TakePrefix(const char *&at, std::initializer_list<const char *> prefixes) {
  for (const char *prefix : prefixes) {
    std::size_t n = 0;
    while (prefix[n] != 0 && at[n] == prefix[n])
      ++n;
    if (prefix[n] == 0) {
      at += n;
      return true;
    }
  }
  return false;
}

// The value of c as a digit of base, or -1.
int DigitValue(char c, unsigned base) {
  int value = -1;
  if (IsDigit(c))
    value = c - '0';
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// A run of digits of base, underscores skipped before every digit, read as
// value = value * base + digit with 32-bit wrap. Stops at the first other
// character; returns how many digits it read.
unsigned ReadDigits(const char *&at, unsigned base, std::uint32_t &value) {
  unsigned count = 0;
  value = 0;
  for (;;) {
    const char *digit = at;
    while (*digit == '_')
      ++digit;
    const int d = DigitValue(*digit, base);
    if (d < 0) {
      at = digit;
      return count;
    }
    value = value * base + static_cast<std::uint32_t>(d);
    ++count;
    at = digit + 1;
  }
}

// A signed decimal exponent, growing no further than the ceiling.
std::int32_t ReadExponent(const char *&at) {
  bool negative = false;
  if (*at == '-' || *at == '+')
    negative = *at++ == '-';
  std::int32_t exponent = 0;
  for (;; ++at) {
    if (*at == '_')
      continue;
    if (!IsDigit(*at))
      break;
    if (exponent < kExponentCeiling)
      exponent = exponent * 10 + (*at - '0');
  }
  return negative ? -exponent : exponent;
}

// One field of a date or time of day: the characters up to `stop` or the end
// of the text, all of them digits, min to max of them. Leaves `at` on the
// character that ended it.
bool ReadField(const char *&at, char stop, unsigned min, unsigned max, std::uint32_t &value) {
  unsigned length = 0;
  value = 0;
  for (; *at != 0 && *at != stop; ++at, ++length) {
    if (!IsDigit(*at))
      return false;
    value = value * 10 + static_cast<std::uint32_t>(*at - '0');
    if (length >= max)
      return false;
  }
  return length >= min;
}

// YYYY-M[M]-D[D] as seconds since 1970; `at` is left on the character after
// the day (the end, or a "-").
bool ReadDate(const char *&at, std::uint32_t &seconds) {
  std::uint32_t year, month, day;
  if (!ReadField(at, '-', 4, 4, year) || *at++ != '-' || !ReadField(at, '-', 1, 2, month) ||
      *at++ != '-' || !ReadField(at, '-', 1, 2, day))
    return false;
  if (year < 1970 || month < 1 || month > 12)
    return false;
  seconds = CalendarDaysOf(year, month, day) * kSecondsPerDay;
  return true;
}

// H[H]:M[M][:S[S][.F[F[F]]]] up to the end of the text, as milliseconds.
bool ReadTimeOfDay(const char *at, std::uint32_t &ms) {
  std::uint32_t hours, minutes, seconds = 0, fraction = 0;
  if (!ReadField(at, ':', 1, 2, hours) || *at++ != ':' || !ReadField(at, ':', 1, 2, minutes))
    return false;
  if (*at != 0) {
    ++at;
    if (!ReadField(at, '.', 1, 2, seconds))
      return false;
    if (*at != 0) {
      const char *first = ++at;
      if (!ReadField(at, 0, 1, 3, fraction))
        return false;
      for (auto digits = at - first; digits < 3; ++digits)
        fraction *= 10;
    }
  }
  ms = (hours * 3600 + minutes * 60 + seconds) * 1000 + fraction;
  return true;
}

// IEC durations: numbers, each with an optional decimal fraction, followed by
// their units d, h, m, s or ms (either case), summed with 32-bit wrap.
bool ReadDuration(const char *at, std::uint32_t &ms) {
  ms = 0;
  while (*at != 0) {
    std::uint32_t whole;
    if (ReadDigits(at, 10, whole) == 0)
      return false;
    // The fraction's first nine digits: beyond them no unit has a millisecond.
    std::uint64_t fraction = 0, scale = 1;
    if (*at == '.') {
      ++at;
      if (!IsDigit(*at))
        return false;
      for (; IsDigit(*at) || *at == '_'; ++at) {
        if (*at != '_' && scale < 1000000000) {
          fraction = fraction * 10 + static_cast<std::uint64_t>(*at - '0');
          scale *= 10;
        }
      }
    }
    std::uint32_t unit;
    const char c = *at++;
    if (c == 'd' || c == 'D') {
      unit = 86400000;
    } else if (c == 'h' || c == 'H') {
      unit = 3600000;
    } else if ((c == 'm' || c == 'M') && (*at == 's' || *at == 'S')) {
      unit = 1;
      ++at;
    } else if (c == 'm' || c == 'M') {
      unit = 60000;
    } else if (c == 's' || c == 'S') {
      unit = 1000;
    } else {
      return false;
    }
    ms += whole * unit + static_cast<std::uint32_t>(fraction * unit / scale);
  }
  return true;
}

// A REAL in integer arithmetic: up to nine significant digits m (later
// integer digits raise the decimal exponent q, later fraction digits are
// dropped), m * 10^q brought to 24 bits and a binary exponent by steps that
// truncate. Beyond the REAL range the infinity pattern, below its normal
// range 0.
std::uint32_t ReadRealBits(const char *at) {
  std::uint32_t sign = 0;
  if (*at == '-') {
    sign = kRealSign;
    ++at;
  }
  std::uint32_t m = 0;
  int significant = 0;
  std::int32_t q = 0;
  for (bool fraction = false;; ++at) {
    if (*at == '.' && !fraction) {
      fraction = true;
      continue;
    }
    if (*at == '_')
      continue;
    if (!IsDigit(*at))
      break;
    if (significant < 9) {
      m = m * 10 + static_cast<std::uint32_t>(*at - '0');
      significant += m != 0;
      q -= fraction;
    } else {
      q += !fraction;
    }
  }
  if (*at == 'e' || *at == 'E')
    q += ReadExponent(++at);
  if (m == 0)
    return 0;
  // m < 10^9: from 10^40 on every value is above the range, below 10^-39
  // every value is under it.
  if (q > 39)
    return sign | kRealInfinity;
  if (q < -47)
    return 0;
  int b = 0;
  for (; q > 0; --q) {
    while (m > 0x19999999) { // room for the next factor of 10
      m /= 2;
      ++b;
    }
    m *= 10;
  }
  for (; q < 0; ++q) {
    while (m < 0x7FFFFFFF) {
      m *= 2;
      --b;
    }
    m /= 10;
  }
  while (m > 0xFFFFFF) {
    m /= 2;
    ++b;
  }
  while (m < 0x800000) {
    m *= 2;
    --b;
  }
  const int field = b + 150;
  if (field >= 255)
    return sign | kRealInfinity;
  if (field <= 0)
    return 0;
  return sign | static_cast<std::uint32_t>(field) << 23 | (m & 0x7FFFFF);
}

// Integers in base 10, or 16#, 2#, 8#; a "-" only for the signed types. The
// number must end the text or stop at a ".".
std::uint32_t ReadInteger(const char *at, bool isSigned) {
  unsigned base = 10;
  bool negative = false;
  if (TakePrefix(at, {"16#"})) {
    base = 16;
  } else if (TakePrefix(at, {"2#"})) {
    base = 2;
  } else if (TakePrefix(at, {"8#"})) {
    base = 8;
  } else if (isSigned && *at == '-') {
    negative = true;
    ++at;
  } else if (*at == '+') {
    ++at;
  }
  std::uint32_t value;
  ReadDigits(at, base, value);
  if (*at != 0 && *at != '.')
    return 0;
  return negative ? 0 - value : value;
}

} // namespace

extern "C" double string_to_real(const char *text) {
  const char *at = SkipBlanks(text);
  bool negative = false;
  if (*at == '-' || *at == '+')
    negative = *at++ == '-';
  double value = 0;
  for (; IsDigit(*at) || *at == '_'; ++at)
    if (*at != '_')
      value = value * 10 + (*at - '0');
  if (*at == '.') {
    double weight = 1;
    for (++at; IsDigit(*at) || *at == '_'; ++at) {
      if (*at != '_') {
        weight /= 10;
        value += (*at - '0') * weight;
      }
    }
  }
  if (*at == 'e' || *at == 'E') {
    std::int32_t exponent = ReadExponent(++at);
    // Powers of 10 up to 10^22 are exact; larger ones are applied in such
    // steps until the value has run out of the double range.
    while (exponent != 0 && value != 0 && value - value == 0) {
      const std::int32_t step = exponent > 22 ? 22 : exponent < -22 ? -22 : exponent;
      double power = 1;
      for (std::int32_t i = 0; i < (step < 0 ? -step : step); ++i)
        power *= 10;
      value = step > 0 ? value * power : value / power;
      exponent -= step;
    }
  }
  return negative ? -value : value;
}

extern "C" std::uint32_t string_to_any(const char *text, std::int32_t type) {
  const char *at = SkipBlanks(text);
  std::uint32_t value = 0;
  switch (type) {
  case kIecBool:
    return TakePrefix(at, {"TRUE", "true"}) ? 1 : 0;
  case kIecSint:
  case kIecInt:
  case kIecDint:
    return ReadInteger(at, true);
  case kIecByte:
  case kIecWord:
  case kIecDword:
  case kIecUsint:
  case kIecUint:
  case kIecUdint:
    return ReadInteger(at, false);
  case kIecReal:
    return ReadRealBits(at);
  case kIecTime:
    return TakePrefix(at, {"t#", "T#", "TIME#", "time#"}) && ReadDuration(at, value) ? value : 0;
  case kIecDate:
    return TakePrefix(at, {"d#", "D#", "DATE#", "date#"}) && ReadDate(at, value) ? value : 0;
  case kIecTimeOfDay:
    return TakePrefix(at, {"tod#", "TOD#", "TIME_OF_DAY#", "time_of_day#"}) &&
                   ReadTimeOfDay(at, value)
               ? value
               : 0;
  case kIecDateAndTime: {
    std::uint32_t ms;
    if (!TakePrefix(at, {"dt#", "DT#", "DATE_AND_TIME#", "date_and_time#"}) ||
        !ReadDate(at, value) || *at++ == 0 || !ReadTimeOfDay(at, ms))
      return 0;
    return value + ms / 1000;
  }
  default:
    return 0;
  }
}
