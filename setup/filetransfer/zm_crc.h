#pragma once
// The checksums of the file-transfer service: CRC-16/XMODEM for headers and
// subpackets, IEEE 802.3 CRC-32 for headers and subpackets, and the file
// checksum that the skip rule and the file-information reply carry.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/crc16.h" // crc16tab, shared with the driver's frame checks

extern const std::array<std::uint32_t, 256> crc32tab;

// CRC-16/XMODEM: start at 0, fold bytes in, no final step.
inline std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ crc16tab[((crc >> 8) ^ byte) & 0xFF]);
}
std::uint16_t crc16_block(const std::uint8_t *data, std::size_t len, std::uint16_t crc = 0);

// The CRC-32 register: start at 0xFFFFFFFF; the check value is its complement.
inline std::uint32_t crc32_update(std::uint32_t crc, std::uint8_t byte) {
  return crc32tab[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
std::uint32_t crc32_block(const std::uint8_t *data, std::size_t len,
                          std::uint32_t crc = 0xFFFFFFFFu);

// The CRC-32 register over the file's bytes without the final complement; 0
// when the file cannot be read (the error is printed).
std::uint32_t crc32file(const char *path);
