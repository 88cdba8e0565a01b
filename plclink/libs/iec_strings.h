#pragma once
// The IEC string functions and LIMIT, as PLC programs import them by name.
// STRING arguments are addresses of NUL-terminated texts; lengths (L) and
// positions (P, from 1) are signed 32-bit. A STRING result is the address of
// the next buffer of the calling thread's ring of ten (text_ring.h), cut at
// 255 characters; out-of-range lengths and positions are clipped.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
PLC_ENTRY char *CONCAT(const char *in1, const char *in2);
PLC_ENTRY char *DELETE(const char *in, std::int32_t l, std::int32_t p);
// 1-based position of the first in2 inside in1, 0 when none; 1 for an empty in2.
PLC_ENTRY std::int16_t FIND(const char *in1, const char *in2);
PLC_ENTRY char *INSERT(const char *in1, const char *in2, std::int32_t p);
PLC_ENTRY char *LEFT(const char *in, std::int32_t l);
// The full length: PLC code reads the low 16 bits as INT.
PLC_ENTRY std::uint32_t LEN(const char *in);
// in raised to mn, then lowered to mx (so mx wins when mn > mx).
PLC_ENTRY std::int16_t LIMIT(std::int16_t mn, std::int16_t in, std::int16_t mx);
PLC_ENTRY char *MID(const char *in, std::int32_t l, std::int32_t p);
PLC_ENTRY char *REPLACE(const char *in1, const char *in2, std::int32_t l, std::int32_t p);
PLC_ENTRY char *RIGHT(const char *in, std::int32_t l);
}
