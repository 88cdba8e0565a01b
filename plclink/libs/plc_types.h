#pragma once
// Scalar types as downloaded PLC programs pass and receive them.

#include <cstdint>

// BOOL: one byte; any non-zero value reads as TRUE, TRUE is written as 1.
using PlcBool = std::uint8_t;

constexpr PlcBool PlcTrue = 1;
constexpr PlcBool PlcFalse = 0;

inline PlcBool ToPlcBool(bool value) {
  return value ? PlcTrue : PlcFalse;
}

// PLC code calls library entries with a stack that is only 4-byte aligned;
// every entry realigns its own before it calls into the runtime.
#define PLC_ENTRY __attribute__((force_align_arg_pointer))

// The 32-bit address of a library entry as the name tables hold it; a
// constant the linker fills in, so tables of them need no start-up code.
#define PLC_ENTRY_ADDRESS(function) reinterpret_cast<std::uint32_t>(&(function))
