#pragma once
// REAL operators, comparisons and the conversions between REAL and the
// integer types that downloaded PLC programs import by name. PLC code does
// no floating-point work of its own: every REAL operation is one of these
// calls. Floating results are left in ST(0) as the unit computed them, at
// the precision the caller's control word sets; the caller rounds when it
// stores.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
PLC_ENTRY long double real_add(float a, float b);
PLC_ENTRY long double real_sub(float a, float b);
PLC_ENTRY long double real_mul(float a, float b);
PLC_ENTRY long double real_div(float a, float b);

// 1 or 0 in all 32 bits. With a NaN operand every relation is false, so
// only real_ne answers 1.
PLC_ENTRY std::uint32_t real_eq(float a, float b);
PLC_ENTRY std::uint32_t real_ne(float a, float b);
PLC_ENTRY std::uint32_t real_lt(float a, float b);
PLC_ENTRY std::uint32_t real_le(float a, float b);
PLC_ENTRY std::uint32_t real_gt(float a, float b);
PLC_ENTRY std::uint32_t real_ge(float a, float b);

// Rounded half away from zero through a sum with 0.5 that is stored back as
// a REAL (real_to_dword: as an LREAL), then truncated to 64 bits, of which
// the low 32 are returned. NaN, infinities and sums beyond +-2^63 give 0, the
// low word of the unit's integer indefinite.
PLC_ENTRY std::int32_t real_to_long(float x);
PLC_ENTRY std::uint32_t real_to_ulong(float x);
PLC_ENTRY std::uint32_t real_to_dword(double x);

PLC_ENTRY long double long_to_real(std::int32_t value);
PLC_ENTRY long double ulong_to_real(std::uint32_t value);
}

// The low 32 bits of value truncated toward zero to a 64-bit integer; 0 for
// NaN and for values whose truncation lies outside the 64-bit range.
std::uint32_t TruncatedLow32(long double value);
