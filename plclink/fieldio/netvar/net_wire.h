#pragma once
// The network variables' datagrams, field by field (little-endian), and the
// check every received datagram passes before it is used.
//
//   1 read request   u32 1, tag, index, subindex                       16 bytes
//   2 read answer    u32 2, status, tag, index, subindex               20 bytes (failed)
//                    ... u16 3, u16 type, u32 length, data             28 + length (ok)
//   3 write request  u32 3, tag, index, subindex, u16 3, u16 type,
//                    u32 length, data                                  24 + length
//   4 write answer   u32 4, status, tag, index, subindex               20 bytes
//   5 telegram       u32 5, number, second, third, u32 length, data    20 + length

#include <cstdint>

#include "plclink/fieldio/io_config/record_reader.h"

inline void StoreU16(std::uint8_t *at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreU32(std::uint8_t *at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t kNetReadRequestSize = 16;
constexpr std::uint32_t kNetAnswerSize = 20;       // write answer, failed read answer
constexpr std::uint32_t kNetReadAnswerHead = 28;   // ok read answer before its data
constexpr std::uint32_t kNetWriteRequestHead = 24; // before its data
constexpr std::uint32_t kNetTelegramHead = 20;     // before its data
constexpr std::uint16_t kNetDataTag = 3;           // the u16 before the type

enum class NetDatagramCheck {
  kGood,
  kShort,     // shorter than its kind's head (or no kind at all)
  kBadLength, // longer than 512, or its length field disagrees with its size
  kUnknownKind,
};

// Checks a datagram's size against its kind and length fields.
NetDatagramCheck NetCheckDatagram(const std::uint8_t *datagram, std::uint32_t size);
