#pragma once
// The XOR check byte: every data byte XORed together, placed behind the data.

#include <cstdint>

// data must have room for the check byte behind length bytes.
void XorAppend(std::uint8_t *data, std::uint8_t length);
// True when the byte behind the data is the XOR of the data.
bool XorCheck(const std::uint8_t *data, std::uint8_t length);
