#pragma once
// Symbol files for the tests, written field by field from the file format
// (little-endian, no gaps), with every length and count open to spoiling.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/plclink/online/test_bytes.h"

namespace sdb {

using testbytes::Bytes;
using testbytes::Put32;
constexpr auto U16 = testbytes::Add16;
constexpr auto U32 = testbytes::Add32;

constexpr std::uint32_t kBool = 1, kByte = 2, kWord = 3, kDword = 4, kStruct = 11, kArray = 9;

// A type record (kind 4 unless told): head, u16 name length, the name, then
// by class one u32 more (11, 13, 23) or element index, dimension count and
// 8 bytes per dimension (9). `padding` lengthens the record behind that.
inline Bytes Type(std::uint32_t typeClass, std::uint32_t size, const std::string &name,
                  std::uint32_t element = 0, std::uint32_t dimensions = 1, std::uint32_t kind = 4,
                  std::uint32_t padding = 0) {
  Bytes body;
  U16(body, std::uint32_t(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  if (typeClass == 11 || typeClass == 13 || typeClass == 23)
    U32(body, 0);
  if (typeClass == kArray) {
    U32(U32(body, element), dimensions);
    for (std::uint32_t d = 0; d < dimensions; ++d)
      U32(U32(body, 0), size ? size - 1 : 0);
  }
  body.insert(body.end(), padding, 0);
  Bytes b;
  U32(U32(U32(U32(b, kind), 16 + std::uint32_t(body.size())), typeClass), size);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A variable record: head {5, length, type index, 0}, access, segment,
// offset, u16 name length, the name.
inline Bytes Variable(const std::string &name, std::uint32_t type, std::uint16_t segment,
                      std::uint32_t offset, const char *access = "rw") {
  Bytes b;
  U32(U32(U32(U32(b, 5), 26 + std::uint32_t(name.size())), type), 0);
  b.push_back(std::uint8_t(access[0]));
  b.push_back(std::uint8_t(access[0] ? access[1] : 0));
  U32(U16(b, segment), offset);
  U16(b, std::uint32_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

// A record of another kind, skipped by its length.
inline Bytes Other(std::uint32_t kind, std::uint32_t length) {
  Bytes b;
  U32(U32(U32(U32(b, kind), length), 0), 0);
  b.resize(length < 16 ? 16 : length, 0);
  return b;
}

inline Bytes Chunk(std::uint32_t kind, const std::vector<Bytes> &records,
                   std::uint32_t count = ~0u) {
  Bytes body;
  for (const Bytes &r : records)
    body.insert(body.end(), r.begin(), r.end());
  Bytes b;
  U32(U32(U32(U32(b, kind), 16 + std::uint32_t(body.size())), 0),
      count == ~0u ? std::uint32_t(records.size()) : count);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes File(std::uint32_t projectId, const std::vector<Bytes> &chunks,
                  std::uint32_t version = 1, std::uint32_t format = 1) {
  Bytes b;
  U32(U32(U32(U32(b, format), 16), version), projectId);
  for (const Bytes &c : chunks)
    b.insert(b.end(), c.begin(), c.end());
  return b;
}

} // namespace sdb
