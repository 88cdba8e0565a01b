#pragma once
// Entries of libraries this target does not have, bound so that programs
// using them load. They do nothing and ignore their arguments; the registry
// binds each placeholder name to the one that gives its result.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
// 0: PRTANA, PRTREAL, PRTMSG (print), ShmOpen, ShmRead, ShmWrite (shared
// memory), E2PROM.
PLC_ENTRY std::uint32_t PlaceholderZero();
// FALSE: ShmTrigger, IoUpdateInputs, IoUpdateOutputs.
PLC_ENTRY PlcBool PlaceholderFalse();
}
