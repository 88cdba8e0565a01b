#pragma once
// The two CRC-16s of the panel's serial protocols, with check bytes placed
// behind the data as those protocols send them:
// - CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no
//   final XOR; sent low byte first.
// - CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no
//   final XOR; sent high byte first. It is kept in the augmented form: every
//   byte is folded in after the table step and two zero bytes finish it, so
//   that a receiver folding in the data and then the two received check
//   bytes ends with 0 exactly when they match.
// Both tables are built at compile time; nothing needs initialising.

#include <array>
#include <cstddef>
#include <cstdint>

// The low and high bytes of the reflected CRC-16 of every byte value.
struct CrcTables {
  std::array<std::uint8_t, 256> low;
  std::array<std::uint8_t, 256> high;
};

// One CRC-16/XMODEM step of the augmented form, done bit by bit: v = crc x 256
// + byte, shifted left eight times, XORed with 0x1102100 whenever bit 24 is set.
constexpr std::uint16_t Crc16XmodemBitwise(std::uint16_t crc, std::uint8_t byte) {
  std::uint32_t v = std::uint32_t(crc) << 8 | byte;
  for (int i = 0; i < 8; ++i) {
    v <<= 1;
    if (v & 0x1000000u)
      v ^= 0x1102100u;
  }
  return std::uint16_t(v >> 8);
}

// Builds the tables of CRC-16/MODBUS.
constexpr CrcTables CrcTableInit() {
  CrcTables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = std::uint16_t(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
    tables.low[i] = std::uint8_t(crc);
    tables.high[i] = std::uint8_t(crc >> 8);
  }
  return tables;
}

constexpr std::array<std::uint16_t, 256> Crc16XmodemTableInit() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i)
    table[i] = Crc16XmodemBitwise(std::uint16_t(i << 8), 0);
  return table;
}

inline constexpr CrcTables CrcModbusTables = CrcTableInit();
inline constexpr std::array<std::uint16_t, 256> crc16tab = Crc16XmodemTableInit();

// One augmented CRC-16/XMODEM step by the table.
constexpr std::uint16_t Crc16XmodemFold(std::uint16_t crc, std::uint8_t byte) {
  return std::uint16_t(crc16tab[crc >> 8] ^ std::uint16_t(crc << 8) ^ byte);
}
// The two zero bytes that end the augmented form.
constexpr std::uint16_t Crc16XmodemFinish(std::uint16_t crc) {
  return Crc16XmodemFold(Crc16XmodemFold(crc, 0), 0);
}

std::uint16_t Crc16Modbus(const std::uint8_t *data, std::size_t length);
std::uint16_t Crc16Xmodem(const std::uint8_t *data, std::size_t length);

// data must have room for the two check bytes behind length bytes.
void Crc16ModbusAppend(std::uint8_t *data, std::uint8_t length);
// 0 when the two bytes behind the data are its CRC, low byte first; else -1.
std::int8_t Crc16ModbusCheck(const std::uint8_t *data, std::uint8_t length);
void Crc16XmodemAppend(std::uint8_t *data, std::uint32_t length);
// True when the two bytes behind the data are its CRC, high byte first.
bool Crc16XmodemCheck(const std::uint8_t *data, std::uint32_t length);
