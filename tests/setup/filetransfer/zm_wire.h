/*
 * Builds frames as plain byte vectors, with no state between calls. Header lays out the five bytes
 * that the hex and binary header builders wrap and protect, Subpacket frames the data that
 * follows, and Join makes one buffer of several frames. CRCs are taken over the unescaped bytes,
 * so a receiver has to undo the escaping before it checks them.
 */
#pragma once
// ZMODEM frames as a peer puts them on the wire, built from the protocol's
// description with bitwise CRCs, independent of the service's own encoder.

#include <cstdint>
#include <string>
#include <vector>

namespace zmwire {

using Bytes = std::vector<std::uint8_t>;

// Starts from 0 and works from the top bit down: the single byte 0x01 gives 0x1021, and empty data
// gives 0.
inline std::uint16_t Crc16(const Bytes &data) {
  unsigned crc = 0;
  for (std::uint8_t b : data) {
    crc ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(crc);
}

// Works from the lowest bit up, starting with all ones and inverting at the end; empty data gives
// 0.
inline std::uint32_t Crc32(const Bytes &data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The position goes low byte first: Header(11, 1025) is 0B 01 04 00 00. Flag headers use the same
// four bytes, with ZF0 last.
inline Bytes Header(int type, std::uint32_t pos) {
  return {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(pos),
          static_cast<std::uint8_t>(pos >> 8), static_cast<std::uint8_t>(pos >> 16),
          static_cast<std::uint8_t>(pos >> 24)};
}

inline void Append(Bytes &out, const std::string &text) {
  out.insert(out.end(), text.begin(), text.end());
}

inline std::string Hex(std::uint8_t b, bool upper = false) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return {digits[b >> 4], digits[b & 15]};
}

// "**", ZDLE, 'B', ten digits, four CRC digits, then the given ending.
inline Bytes HexHeader(const Bytes &h, const std::string &ending = "\r\n\x11", bool upper = false) {
  Bytes out{'*', '*', 0x18, 'B'};
  for (std::uint8_t b : h)
    Append(out, Hex(b, upper));
  // The CRC covers the five raw bytes, not their digits, and so is the same for either letter
  // case.
  const std::uint16_t crc = Crc16(h);
  Append(out, Hex(crc >> 8, upper) + Hex(crc & 0xFF, upper));
  Append(out, ending);
  return out;
}

// ZDLE escaping of the bytes every ZMODEM sender escapes.
inline void Escaped(Bytes &out, std::uint8_t b) {
  switch (b) {
  case 0x10:
  case 0x11:
  case 0x13:
  case 0x18:
  case 0x90:
  case 0x91:
  case 0x93:
    out.push_back(0x18);
    // Flipping bit 6 moves the byte out of the control range: 0x18 goes out as 18 58, and the same
    // XOR restores it.
    out.push_back(b ^ 0x40);
    break;
  default:
    out.push_back(b);
  }
}

inline Bytes Bin32Header(const Bytes &h) {
  Bytes out{'*', 0x18, 'C'};
  for (std::uint8_t b : h)
    Escaped(out, b);
  const std::uint32_t crc = Crc32(h);
  // CRC bytes can take any value, so they need escaping as well.
  for (int i = 0; i < 4; ++i)
    Escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

inline Bytes Bin16Header(const Bytes &h) {
  Bytes out{'*', 0x18, 'A'};
  for (std::uint8_t b : h)
    Escaped(out, b);
  const std::uint16_t crc = Crc16(h);
  Escaped(out, crc >> 8);
  Escaped(out, crc & 0xFF);
  return out;
}

// A data subpacket: escaped data, ZDLE and end, CRC over data and end.
inline Bytes Subpacket(const Bytes &data, std::uint8_t end, bool crc32) {
  Bytes out;
  for (std::uint8_t b : data)
    Escaped(out, b);
  // ZDLE and the end marker bypass Escaped, since an escaped ZDLE would read as data and the
  // subpacket would not end.
  out.push_back(0x18);
  out.push_back(end);
  Bytes covered = data;
  covered.push_back(end);
  if (crc32) {
    const std::uint32_t crc = Crc32(covered);
    for (int i = 0; i < 4; ++i)
      Escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    // The end marker is part of the sum, so a marker changed on the line fails the check.
    const std::uint16_t crc = Crc16(covered);
    Escaped(out, crc >> 8);
    Escaped(out, crc & 0xFF);
  }
  return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

} // namespace zmwire
