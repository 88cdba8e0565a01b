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
