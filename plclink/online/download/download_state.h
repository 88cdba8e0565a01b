#pragma once
// What a completed download leaves behind for the rest of the soft PLC: the
// layout of the image it brought and the sizes its header announced.

#include <cstdint>

enum : std::uint8_t { kDownloadNone = 0, kDownloadLayout100 = 100, kDownloadLayout128 = 128 };

// 100 or 128 after a completed download of that layout, 0 before any.
extern std::uint8_t LastDownloadKind;

// Sizes from the header of the loaded program.
void DownloadSizesSet(std::uint32_t retainSize, std::uint32_t extraSize);
std::uint32_t DownloadExtraSize();
