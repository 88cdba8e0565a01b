#pragma once
// The POU table of the loaded program: code address and size of each of
// its 512 POUs.

#include <cstdint>

constexpr std::uint16_t kPouCount = 512;

std::uint32_t PouGetAddress(std::uint16_t pou);
// Old address; 0 for a bad number or without tables.
std::uint32_t PouSetAddress(std::uint16_t pou, std::uint32_t address);
