#pragma once
// The retain image: the retain segment mirrored into the non-volatile window.

#include <cstdint>

void SaveRetainImage(std::uint32_t source, std::uint32_t size);
void RestoreRetainImage(std::uint32_t destination, std::uint32_t size);
