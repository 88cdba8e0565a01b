#pragma once
// The remote-data message that stations of device kind 7 exchange on their
// PDO2 identifiers (a station with node id n takes them on 0x280 + n and
// sends its own on 0x281 + n), eight bytes:
//
//   byte 0     command, always 5
//   byte 1     bits 0-3 element number 0..15, bit 4 set for a 32-bit word
//              element, clear for a bit element; bits 5-7 clear
//   bytes 2-3  buffer number, little-endian: words 0..127, bits 0..255
//   bytes 4-7  value, little-endian; a bit is 0 or 1
//
// Written for the station peer of the tests; it shares no code with the
// panel's I/O management or CANopen client.

#include <cstdint>

namespace host {

constexpr std::uint8_t kRemoteDataCommand = 5;
constexpr unsigned kStationWordBuffers = 128;
constexpr unsigned kStationBitBuffers = 256;
constexpr unsigned kStationElements = 16;

struct RemoteData {
  bool word = false;
  std::uint8_t element = 0;
  std::uint16_t buffer = 0;
  std::uint32_t value = 0;

  bool operator==(const RemoteData &o) const {
    return word == o.word && element == o.element && buffer == o.buffer && value == o.value;
  }
};

// The message's eight bytes; element and buffer as given, unchecked.
void RemoteDataEncode(const RemoteData &data, std::uint8_t out[8]);
// False for anything but a well-formed message: fewer than 8 bytes, another
// command, bits 5-7 of the element byte set, a buffer out of its range or a
// bit value other than 0 and 1.
bool RemoteDataDecode(const std::uint8_t *bytes, unsigned length, RemoteData *out);

} // namespace host
