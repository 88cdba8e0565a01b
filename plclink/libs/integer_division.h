#pragma once
// The 32-bit divisions that downloaded PLC programs import by name. None of
// them faults: a divisor of 0 gives a quotient of all ones (signed -1) and
// the dividend as remainder; -2^31 / -1 gives -2^31, remainder 0.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
PLC_ENTRY std::uint32_t long_div(std::uint32_t a, std::uint32_t b);
PLC_ENTRY std::uint32_t long_mod(std::uint32_t a, std::uint32_t b);
// Quotient truncated toward zero, remainder with the sign of a.
PLC_ENTRY std::int32_t long_div_signed(std::int32_t a, std::int32_t b);
PLC_ENTRY std::int32_t long_mod_signed(std::int32_t a, std::int32_t b);
}
