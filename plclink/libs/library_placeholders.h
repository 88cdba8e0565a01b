#pragma once
// Entries of libraries this target does not have (print, shared memory,
// EEPROM, I/O update), bound so that programs using them load. They do
// nothing and ignore their arguments.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
// 0.
PLC_ENTRY std::uint32_t PRTANA();
PLC_ENTRY std::uint32_t PRTREAL();
PLC_ENTRY std::uint32_t PRTMSG();
PLC_ENTRY std::uint32_t ShmOpen();
PLC_ENTRY std::uint32_t ShmRead();
PLC_ENTRY std::uint32_t ShmWrite();
PLC_ENTRY std::uint32_t E2PROM();
// FALSE.
PLC_ENTRY PlcBool ShmTrigger();
PLC_ENTRY PlcBool IoUpdateInputs();
PLC_ENTRY PlcBool IoUpdateOutputs();
}
