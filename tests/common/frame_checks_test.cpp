// The frame checks against the published check values of "123456789", in
// the byte orders their protocols send them.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "common/crc16.h"
#include "common/xor_check.h"

namespace {

const char kDigits[] = "123456789";

std::vector<std::uint8_t> Digits(std::size_t room) {
  std::vector<std::uint8_t> data(9 + room);
  std::memcpy(data.data(), kDigits, 9);
  return data;
}

TEST(FrameChecks, CheckValues) {
  const auto *digits = reinterpret_cast<const std::uint8_t *>(kDigits);
  EXPECT_EQ(Crc16Modbus(digits, 9), 0x4B37);
  EXPECT_EQ(Crc16Xmodem(digits, 9), 0x31C3);
  EXPECT_EQ(Crc16Modbus(digits, 0), 0xFFFF);
  EXPECT_EQ(Crc16Xmodem(digits, 0), 0x0000);
  // The table and the bit-by-bit step are one function of the polynomial.
  for (unsigned crc : {0x0000u, 0x1234u, 0xFFFFu})
    for (unsigned byte = 0; byte < 256; ++byte)
      ASSERT_EQ(Crc16XmodemFold(std::uint16_t(crc), std::uint8_t(byte)),
                Crc16XmodemBitwise(std::uint16_t(crc), std::uint8_t(byte)));
}

TEST(FrameChecks, AppendedCrcsInTheirByteOrders) {
  std::vector<std::uint8_t> modbus = Digits(2);
  Crc16ModbusAppend(modbus.data(), 9);
  EXPECT_EQ(modbus[9], 0x37); // low byte first
  EXPECT_EQ(modbus[10], 0x4B);
  EXPECT_EQ(Crc16ModbusCheck(modbus.data(), 9), 0);
  std::swap(modbus[9], modbus[10]);
  EXPECT_EQ(Crc16ModbusCheck(modbus.data(), 9), -1);

  std::vector<std::uint8_t> xmodem = Digits(2);
  Crc16XmodemAppend(xmodem.data(), 9);
  EXPECT_EQ(xmodem[9], 0x31); // high byte first
  EXPECT_EQ(xmodem[10], 0xC3);
  EXPECT_TRUE(Crc16XmodemCheck(xmodem.data(), 9));
  std::swap(xmodem[9], xmodem[10]);
  EXPECT_FALSE(Crc16XmodemCheck(xmodem.data(), 9));

  // A changed data byte is caught by both.
  std::vector<std::uint8_t> damaged = Digits(2);
  Crc16ModbusAppend(damaged.data(), 9);
  damaged[4] ^= 0x10;
  EXPECT_EQ(Crc16ModbusCheck(damaged.data(), 9), -1);
  Crc16XmodemAppend(damaged.data(), 9);
  damaged[0] ^= 0x01;
  EXPECT_FALSE(Crc16XmodemCheck(damaged.data(), 9));
}

TEST(FrameChecks, XorByte) {
  std::vector<std::uint8_t> data = Digits(1);
  XorAppend(data.data(), 9);
  EXPECT_EQ(data[9], 0x31); // 0x31 ^ 0x32 ^ ... ^ 0x39
  EXPECT_TRUE(XorCheck(data.data(), 9));
  data[9] ^= 0x80;
  EXPECT_FALSE(XorCheck(data.data(), 9));
  std::uint8_t empty[1] = {0};
  EXPECT_TRUE(XorCheck(empty, 0));
}

TEST(FrameChecks, ByteSwaps) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap16(0x00FF), 0xFF00);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(Swap32(0xFF000080u), 0x800000FFu);
}

} // namespace
