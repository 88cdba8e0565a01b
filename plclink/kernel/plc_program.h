#pragma once
// The loaded program as the kernel sees it: its segments, found through the
// program's own segment entry.

#include <cstdint>

std::uint32_t PlcGetInputSegment();
std::uint32_t PlcGetOutputSegment();
