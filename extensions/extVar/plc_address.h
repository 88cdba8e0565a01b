#pragma once
// PLC addresses as HMI tags carry them: a double read from a DWord or a Long
// variable of the PLC.

#include <cstdint>

// The value truncated toward zero must lie in -2^31 .. 2^32-1 and is taken
// modulo 2^32, so that a DWord and a Long read of an address above
// 0x7FFFFFFF give the same address. False for NaN, infinities and other
// values.
bool PlcAddressOf(double value, std::uint32_t &address);
