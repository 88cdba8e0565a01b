#pragma once
// A small PNG writer for screenshots: 8-bit palette images, zlib stream of
// stored blocks (no compression), CRC-32 and Adler-32 computed here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::gui {

// The PNG file for width * height palette indices.
std::vector<std::uint8_t> EncodePalettePng(int width, int height, const std::uint8_t *pixels,
                                           const std::uint8_t (*palette)[3]);

// Writes it to path; false when the file cannot be written.
bool WritePalettePng(const char *path, int width, int height, const std::uint8_t *pixels,
                     const std::uint8_t (*palette)[3]);

std::uint32_t Crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t Adler32(const std::uint8_t *data, std::size_t size, std::uint32_t adler = 1);

} // namespace host::gui
