#pragma once
// Conversions between values and IEC texts ("T#1h30m", "16#FF",
// "DT#1970-01-02-01:01:01"), as PLC programs import them by name. Texts are
// built and read with the library's own digit arithmetic. A text result is
// the address of the next buffer of the calling thread's ring of five
// (text_ring.h), shared by real_to_string and any_to_string; malformed text
// reads as 0.

#include <cstdint>

#include "plclink/libs/plc_types.h"

// Type codes of the programming system that the conversions know.
enum IecTypeCode : std::int32_t {
  kIecBool = 0,
  kIecSint = 1, // 1, 4 and 14 are signed, the value word sign-extended
  kIecByte = 2,
  kIecWord = 3,
  kIecInt = 4,
  kIecDword = 5,
  kIecReal = 6, // the value word is the IEEE single's bit pattern
  kIecTime = 7, // ms
  kIecDint = 14,
  kIecUsint = 15,
  kIecUint = 16,
  kIecUdint = 17,
  kIecDate = 18,        // seconds since 1970, whole days
  kIecTimeOfDay = 19,   // ms since midnight
  kIecDateAndTime = 20, // seconds since 1970
};

extern "C" {
// The double as text; code 6 first rounds it to the 7 digits a REAL holds.
PLC_ENTRY const char *real_to_string(double value, std::int32_t type);
// The value word of a type as text; the REAL zero pattern gives the constant
// "0" without moving the ring.
PLC_ENTRY const char *any_to_string(std::uint32_t value, std::int32_t type);
PLC_ENTRY double string_to_real(const char *text);
// The value word the text gives for a type.
PLC_ENTRY std::uint32_t string_to_any(const char *text, std::int32_t type);
}
