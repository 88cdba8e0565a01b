/*
 * Holds the tables of PLC areas and value formats and fits the HMI's doubles to what a format can
 * hold. Rows are found by using the id as index, after a range check that gives unknown ids a
 * fixed answer. ValueNormalize converts a value, while FormatCast tells from the bits alone
 * whether that would change it, so a change to one must be matched in the other. The last two
 * functions work out where an array element lies.
 */
#include "plclink/driver/plc_formats.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/hmi/hmi_abi.h"

// Each area row also carried the label "Address" and the numbers 65535, 1,
// 120 and 65535 for the runtime's editor; the driver itself reads only the
// id and the name.
const AreaRow AreaTable[kAreaCount] = {
    {0, "I       "}, {1, "Q       "}, {2, "M       "}, {3, "P       "}, {4, "GV      "},
};

// Row n must carry id n. In the ptr rows the bits and the target describe the value pointed to,
// but the element size is that of the pointer: ptr LReal has 64 bits and a step of 4 bytes.
const FormatRow FormatTable[kFormatCount] = {
    {0, "Bit         ", 1, kMaxValuesPerRequest, 1, kFormatBit},
    {1, "Byte        ", 8, kMaxValuesPerRequest, 1, kFormatByte},
    {2, "Char        ", 8, kMaxValuesPerRequest, 1, kFormatChar},
    {3, "Word        ", 16, kMaxValuesPerRequest, 2, kFormatWord},
    {4, "Short       ", 16, kMaxValuesPerRequest, 2, kFormatShort},
    {5, "Double Word ", 32, kMaxValuesPerRequest, 4, kFormatDWord},
    {6, "Long        ", 32, kMaxValuesPerRequest, 4, kFormatLong},
    {7, "Real        ", 32, kMaxValuesPerRequest, 4, kFormatReal},
    {8, "LReal       ", 64, kMaxValuesPerRequest, 8, kFormatLReal},
    {9, "ptr Byte    ", 8, kMaxValuesPerRequest, 4, kFormatByte},
    {10, "ptr Char    ", 8, kMaxValuesPerRequest, 4, kFormatChar},
    {11, "ptr Word    ", 16, kMaxValuesPerRequest, 4, kFormatWord},
    {12, "ptr Short   ", 16, kMaxValuesPerRequest, 4, kFormatShort},
    {13, "ptr DWord   ", 32, kMaxValuesPerRequest, 4, kFormatDWord},
    {14, "ptr Long    ", 32, kMaxValuesPerRequest, 4, kFormatLong},
    {15, "ptr Real    ", 32, kMaxValuesPerRequest, 4, kFormatReal},
    {16, "ptr LReal   ", 64, kMaxValuesPerRequest, 4, kFormatLReal},
};

const char *AreaName(unsigned area) {
  return AreaIsValid(area) ? AreaTable[area].name : "??      ";
}

const char *FormatName(unsigned format) {
  return FormatIsValid(format) ? FormatTable[format].name : "??          ";
}

std::uint16_t FormatGetBits(unsigned format) {
  return FormatIsValid(format) ? std::uint16_t(FormatTable[format].bits) : 0;
}

std::uint16_t FormatMaxCount(unsigned format) {
  return FormatIsValid(format) ? FormatTable[format].maxCount : kMaxValuesPerRequest;
}

std::uint32_t DrvGetMaxCount(const VarDescriptor *var) {
  return var ? FormatMaxCount(var->format) : kMaxValuesPerRequest;
}

std::int64_t TruncateToInt64(double value) {
  constexpr double kLimit = 9223372036854775808.0; // 2^63
  // The lower limit is included and the upper is not, because -2^63 fits the type and 2^63 does
  // not. NaN fails both comparisons and so reaches the fallback; converting it directly would be
  // undefined.
  if (value >= -kLimit && value < kLimit)
    return std::int64_t(value);
  return std::numeric_limits<std::int64_t>::min();
}

float NearestSingle(double value) {
  // Inside the single range the cast does the rounding, and NaN stays NaN. Larger magnitudes are
  // settled by hand below, since C++ does not define that cast.
  if (std::isnan(value) || std::fabs(value) <= double(FLT_MAX))
    return float(value);
  // Halfway between the largest single and the next power of two rounds
  // (to even) to infinity; anything below it rounds to the largest single.
  const double roundsToInfinity = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  // The limit is 2^128 - 2^103. So 3.4028235e38, just above the largest single, comes back down to
  // it, while 3.5e38 becomes infinity.
  const float magnitude =
      std::fabs(value) < roundsToInfinity ? FLT_MAX : std::numeric_limits<float>::infinity();
  return value < 0 ? -magnitude : magnitude;
}

FormatCast::FormatCast(unsigned format) {
  if (format == kFormatBit) {
    kind_ = kBit;
    return;
  }
  // An unknown format keeps the initial kAny, which matches ValueNormalize returning such values
  // unchanged.
  if (!FormatIsValid(format))
    return;
  // Switching on the target gives a ptr format the same cast as the format it points to.
  switch (FormatTable[format].target) {
  case kFormatByte:
    kind_ = kUnsigned;
    width_ = 8;
    break;
  case kFormatChar:
    kind_ = kSigned;
    width_ = 8;
    break;
  case kFormatWord:
    kind_ = kUnsigned;
    width_ = 16;
    break;
  case kFormatShort:
    kind_ = kSigned;
    width_ = 16;
    break;
  case kFormatDWord:
    kind_ = kUnsigned;
    width_ = 32;
    break;
  case kFormatLong:
    kind_ = kSigned;
    width_ = 32;
    break;
  default:
    break; // Real and LReal pass unchanged
  }
}

bool ValueIsNormal(unsigned format, const double *value) {
  return FormatCast(format).Keeps(value);
}

double ValueNormalize(unsigned format, double value) {
  // Anything but zero counts as 1, so 0.3 and NaN give 1, while -0 gives plain 0.
  if (format == kFormatBit)
    return value == 0.0 ? 0.0 : 1.0;
  if (!FormatIsValid(format))
    return value;
  // The casts below keep the low bits of this number: 300 as Byte gives 44, 200 as Char gives -56
  // and -1.7 as Word gives 65535. NaN and values beyond 64 bits have only the top bit set here, so
  // every integer format turns them into 0.
  const std::uint64_t raw = std::uint64_t(TruncateToInt64(value));
  switch (FormatTable[format].target) {
  case kFormatByte:
    return double(std::uint8_t(raw));
  case kFormatChar:
    return double(std::int8_t(std::uint8_t(raw)));
  case kFormatWord:
    return double(std::uint16_t(raw));
  case kFormatShort:
    return double(std::int16_t(std::uint16_t(raw)));
  case kFormatDWord:
    return double(std::uint32_t(raw));
  case kFormatLong:
    return double(std::int32_t(std::uint32_t(raw)));
  default:
    return value;
  }
}

void FoldBitIndex(std::uint64_t &offset, std::uint32_t &bit, std::uint32_t index) {
  // Bit numbers start at 1. Without this test, bit 0 with index 1 would fold to bit 1 and look
  // like a valid address.
  if (bit == 0)
    return;
  // Counts from zero for the division: bit 3 with index 10 gives 12, so the offset moves by 1 byte
  // and the bit becomes 5.
  const std::uint64_t n = std::uint64_t(bit) + index - 1;
  offset += n / 8;
  bit = std::uint32_t(n % 8 + 1);
}

double ElementPosition(unsigned format, std::uint64_t &offset, std::uint32_t &bit,
                       std::uint32_t index) {
  // Index 0 leaves offset and bit exactly as given. Otherwise a Word at offset 100 with index 3
  // moves to 106 and a ptr LReal to 112; an unknown format does not move.
  if (index != 0) {
    if (format == kFormatBit)
      FoldBitIndex(offset, bit, index);
    else if (FormatIsValid(format))
      offset += std::uint64_t(index) * FormatTable[format].elementSize;
  }
  return double(offset);
}
