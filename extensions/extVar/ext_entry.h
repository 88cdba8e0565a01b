#pragma once
// How the extension plug-ins define their exports: C names, visible to the
// runtime, and a stack realigned on entry, since the caller's may be aligned
// to 4 bytes only (host/hmi/hmi_abi.h).

#include <cstdint>

#define EXT_EXPORT extern "C" __attribute__((visibility("default"), force_align_arg_pointer))

// Status words the routines answer.
constexpr std::int16_t kExtDone = 0;
constexpr std::int16_t kExtUnknownSelector = 1;
constexpr std::int16_t kExtRefused = 2; // an address outside what the PLC owns
