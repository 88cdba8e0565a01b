/*
 * Runs the two CRCs over a buffer and writes or compares the two check bytes at data[length] and
 * data[length + 1], which length itself does not count.
 */
#include "common/crc16.h"

std::uint16_t Crc16Modbus(const std::uint8_t *data, std::size_t length) {
  std::uint8_t low = 0xFF, high = 0xFF;
  for (std::size_t n = 0; n < length; ++n) {
    const std::uint8_t i = data[n] ^ low;
    // The old high byte moves down into low here, so this line must run before high is
    // overwritten.
    low = high ^ CrcModbusTables.low[i];
    high = CrcModbusTables.high[i];
  }
  return std::uint16_t(high << 8 | low);
}

std::uint16_t Crc16Xmodem(const std::uint8_t *data, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t n = 0; n < length; ++n)
    crc = Crc16XmodemFold(crc, data[n]);
  return Crc16XmodemFinish(crc);
}

void Crc16ModbusAppend(std::uint8_t *data, std::uint8_t length) {
  const std::uint16_t crc = Crc16Modbus(data, length);
  data[length] = std::uint8_t(crc);
  data[length + 1] = std::uint8_t(crc >> 8);
}

std::int8_t Crc16ModbusCheck(const std::uint8_t *data, std::uint8_t length) {
  const std::uint16_t crc = Crc16Modbus(data, length);
  return data[length] == std::uint8_t(crc) && data[length + 1] == std::uint8_t(crc >> 8) ? 0 : -1;
}

void Crc16XmodemAppend(std::uint8_t *data, std::uint32_t length) {
  const std::uint16_t crc = Crc16Xmodem(data, length);
  data[length] = std::uint8_t(crc >> 8);
  data[length + 1] = std::uint8_t(crc);
}

bool Crc16XmodemCheck(const std::uint8_t *data, std::uint32_t length) {
  std::uint16_t crc = 0;
  for (std::uint32_t n = 0; n < length + 2; ++n)
    crc = Crc16XmodemFold(crc, data[n]);
  // Empty data has CRC 0, so with length 0 the check passes only when both check bytes are zero.
  return crc == 0;
}
