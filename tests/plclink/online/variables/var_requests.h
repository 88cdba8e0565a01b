#pragma once
// Requests of the variable services for the tests, built field by field
// from the wire format (little-endian, no gaps): VarRef6 entries and write
// lists, address descriptors of every kind and the lists that carry them.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/plclink/online/test_bytes.h"

namespace varreq {

using testbytes::Add16;
using testbytes::Add32;
using testbytes::Append;
using testbytes::Bytes;
using testbytes::Le;

// {u16 area word or segment, u16 offset (bits for size 0), u16 size}.
inline Bytes Ref6(std::uint16_t area, std::uint16_t offset, std::uint16_t size) {
  Bytes b;
  return Add16(Add16(Add16(b, area), offset), size);
}

// Service 20: code, u16 count, the entries.
inline Bytes MonitorDefine(const std::vector<Bytes> &entries) {
  Bytes b{20};
  Add16(b, std::uint32_t(entries.size()));
  for (const Bytes &e : entries)
    Append(b, e);
  return b;
}

struct Write {
  Bytes address;
  Bytes value;
};

// Services 6 and 32: code, u8 count, entries with their values.
inline Bytes WriteList(std::uint8_t code, const std::vector<Write> &writes) {
  Bytes b{code, std::uint8_t(writes.size())};
  for (const Write &w : writes)
    Append(Append(b, w.address), w.value);
  return b;
}

// Plain descriptor: u16 segment, u32 offset (bits for size 0), u32 size.
inline Bytes Plain(std::uint16_t segment, std::uint32_t offset, std::uint32_t size) {
  Bytes b;
  return Add32(Add32(Add16(b, segment), offset), size);
}
// Area-word entry of forms 5, 46, 6 and 60: the same layout.
inline Bytes Area(std::uint16_t area, std::uint32_t offset, std::uint32_t size) {
  return Plain(area, offset, size);
}

// An extended descriptor: head {kind, total length, size} and its body.
inline Bytes Extended(std::uint16_t kind, std::uint32_t size, const Bytes &body) {
  Bytes b;
  Add32(Add16(Add16(b, kind), 8 + std::uint32_t(body.size())), size);
  return Append(b, body);
}
inline Bytes Absolute(std::uint32_t address, std::uint32_t size) {
  Bytes body;
  return Extended(0xFFFF, size, Add32(body, address));
}
inline Bytes Inline(const Bytes &value, std::uint32_t size) {
  return Extended(0xFFFE, size, value);
}
inline Bytes Member(std::uint32_t offset, std::uint32_t size, const Bytes &base) {
  Bytes body;
  return Extended(0xFFFD, size, Append(Add32(body, offset), base));
}
inline Bytes Pointer(std::uint32_t size, const Bytes &variable) {
  return Extended(0xFFFC, size, variable);
}
inline Bytes BitOf(std::uint16_t bit, const Bytes &base) {
  Bytes body;
  return Extended(0xFFFB, 0, Append(Add16(body, bit), base));
}
// Index: element size, multipliers of dimensions 2..n, lower bounds of all
// n, the base, then one index descriptor per dimension.
inline Bytes Index(std::uint32_t size, std::initializer_list<std::uint32_t> multipliers,
                   std::initializer_list<std::uint32_t> lowerBounds, const Bytes &base,
                   const std::vector<Bytes> &indices) {
  Bytes body;
  Add16(body, std::uint32_t(lowerBounds.size()));
  for (std::uint32_t m : multipliers)
    Add32(body, m);
  for (std::uint32_t l : lowerBounds)
    Add32(body, l);
  Append(body, base);
  for (const Bytes &i : indices)
    Append(body, i);
  return Extended(0xFFF9, size, body);
}

// Services 46 and 70: code, u8, u32 count, the entries, the project id
// when given.
inline Bytes ReadList(std::uint8_t code, const std::vector<Bytes> &entries,
                      const Bytes &projectId = {}) {
  Bytes b{code, 0};
  Add32(b, std::uint32_t(entries.size()));
  for (const Bytes &e : entries)
    Append(b, e);
  return Append(b, projectId);
}

// Services 60 and 71: code, u8, u32 count, entries with their values.
inline Bytes WriteVars(std::uint8_t code, const std::vector<Write> &writes) {
  Bytes b{code, 0};
  Add32(b, std::uint32_t(writes.size()));
  for (const Write &w : writes)
    Append(Append(b, w.address), w.value);
  return b;
}

} // namespace varreq
