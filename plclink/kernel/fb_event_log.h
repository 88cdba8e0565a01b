#pragma once
// The framework's event log: a ring of 64 time-stamped entries.

#include <cstdint>

#include "plclink/kernel/fb_error.h"
#include "plclink/kernel/fb_records.h"

// Code of the message that copies each new entry to the monitor instance
// while the diagnostics flag is set.
constexpr std::uint16_t kFbEventMonitorCode = 61000;

FbError FbEventLogWrite(std::uint16_t code, std::uint16_t subCode, std::uint32_t length,
                        std::uint8_t byteParameter, std::uint16_t wordParameter,
                        std::uint32_t data);
FbError FbEventLogRead(FbEventLogEntry *out);
FbError FbEventLogClear();
std::uint16_t FbEventLogPending();
