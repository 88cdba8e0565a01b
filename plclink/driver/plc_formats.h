#pragma once
// The PLC areas and value formats the HMI names variables by, and the value
// conversions that depend only on the format.

#include <cstdint>
#include <cstring>

struct VarDescriptor;

constexpr unsigned kAreaCount = 5;    // I, Q, M, P (retain), GV
constexpr unsigned kFormatCount = 17; // Bit .. ptr LReal
constexpr std::uint16_t kMaxValuesPerRequest = 120;

enum PlcFormat : std::uint16_t {
  kFormatBit = 0,
  kFormatByte = 1,
  kFormatChar = 2,
  kFormatWord = 3,
  kFormatShort = 4,
  kFormatDWord = 5,
  kFormatLong = 6,
  kFormatReal = 7,
  kFormatLReal = 8,
  kFormatPtrByte = 9,
  kFormatPtrChar = 10,
  kFormatPtrWord = 11,
  kFormatPtrShort = 12,
  kFormatPtrDWord = 13,
  kFormatPtrLong = 14,
  kFormatPtrReal = 15,
  kFormatPtrLReal = 16,
};

struct AreaRow {
  std::uint32_t id;
  const char *name; // 8 characters, blank-padded
};

struct FormatRow {
  std::uint32_t id;
  const char *name; // 12 characters, blank-padded
  std::uint32_t bits;
  std::uint16_t maxCount;
  std::uint16_t elementSize; // bytes of one element in PLC memory
  PlcFormat target;          // the value type (for a ptr format: the one it points to)
};

extern const AreaRow AreaTable[kAreaCount];
extern const FormatRow FormatTable[kFormatCount];

inline bool AreaIsValid(unsigned area) {
  return area < kAreaCount;
}
inline bool FormatIsValid(unsigned format) {
  return format < kFormatCount;
}
inline bool FormatIsPointer(unsigned format) {
  return format >= kFormatPtrByte && format < kFormatCount;
}

// Table names for texts; an id outside the table gets a placeholder.
const char *AreaName(unsigned area);
const char *FormatName(unsigned format);

// Bits of the format's value; 0 for an id outside the table.
std::uint16_t FormatGetBits(unsigned format);
// Most values per request of the format (the same for every format).
std::uint16_t FormatMaxCount(unsigned format);
// Slot 8: most values per request for a descriptor's format.
std::uint32_t DrvGetMaxCount(const VarDescriptor *var);

// Truncation toward zero to 64 bits. NaN, infinities and values outside the
// 64-bit range give 0x8000000000000000, the x87 integer-indefinite pattern,
// so every conversion that truncates has a defined result.
std::int64_t TruncateToInt64(double value);
// The nearest single-precision value; magnitudes beyond the single range
// round to the largest single or to infinity as IEEE rounding does.
float NearestSingle(double value);

// What the format can hold: Bit gives 0 or 1, the integer formats truncate
// and keep the low bits with the format's sign, the others pass unchanged.
double ValueNormalize(unsigned format, double value);
// Whether ValueNormalize(format, *value) gives *value back bit for bit,
// decided on its bits alone: a list read moves its values without loading
// them into the FPU, whose every instruction the emulator makes dear.
bool ValueIsNormal(unsigned format, const double *value);

// ValueIsNormal for many values of one format: the format is looked at once,
// and each value costs a few integer operations.
class FormatCast {
public:
  explicit FormatCast(unsigned format);
  bool Keeps(const double *value) const {
    std::uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    switch (kind_) {
    case kAny:
      return true;
    case kBit:
      return bits == 0 || bits == 0x3FF0000000000000u; // 0 or 1
    default:
      return bits == 0 || IntegerKeeps(bits);
    }
  }

private:
  enum Kind : std::uint8_t { kAny, kBit, kUnsigned, kSigned };
  // A whole number other than -0 that the integer type holds.
  bool IntegerKeeps(std::uint64_t bits) const {
    constexpr std::uint64_t kMantissa = (std::uint64_t(1) << 52) - 1;
    const bool negative = bits >> 63 != 0;
    // Fractions, -0, infinities and NaNs fall outside 0 .. width - 1.
    const unsigned exponent = unsigned(bits >> 52 & 0x7FF) - 1023u;
    if (exponent >= width_ || (bits & (kMantissa >> exponent)) != 0)
      return false; // too large, or bits below the binary point
    if (kind_ == kUnsigned)
      return !negative;
    const unsigned magnitude = width_ - 1;
    return exponent < magnitude || (negative && (bits & kMantissa) == 0);
  }
  Kind kind_ = kAny;
  unsigned width_ = 0; // bits of an integer type
};

// Folds an element index into a Bit address: offset moves by whole bytes,
// bit stays 1 to 8.
// A bit number of 0 is left alone (requests refuse it). Offsets are 64-bit so
// that no fold can wrap around the address space.
void FoldBitIndex(std::uint64_t &offset, std::uint32_t &bit, std::uint32_t index);

// Moves a list item's offset (and for Bit its bit) to its element `index` and
// returns the resulting byte offset.
double ElementPosition(unsigned format, std::uint64_t &offset, std::uint32_t &bit,
                       std::uint32_t index);
