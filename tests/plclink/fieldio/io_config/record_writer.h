/*
 * Plain spec structs describe the contents, and one function per record name turns them into
 * bytes. Each of these writes the name and a header whose size is still zero, lets the nested
 * writers append the body, and patches the size once the total length is known. Counts of nodes,
 * modules, channels, connectors and parameters are taken from the vectors, so they agree with what
 * follows them. Malformed records come from editing the returned bytes, or from the few fields
 * written exactly as given.
 */
#pragma once
// Builds downloaded I/O configuration records for the tests, field by
// field from the record formats (little-endian, no gaps).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class RecordWriter {
public:
  // Takes a wider value and keeps its low 8 bits; U16 and U32 rely on that to split a value low
  // byte first, so U16(0x1234) appends 0x34 and 0x12.
  RecordWriter &U8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  RecordWriter &U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
  RecordWriter &U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
  RecordWriter &Fill(std::size_t count, std::uint8_t value = 0) {
    bytes.insert(bytes.end(), count, value);
    return *this;
  }
  RecordWriter &Put(const Bytes &data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  // The text and its NUL, padded with zeros to width when width is given.
  RecordWriter &Name(const char *text, std::size_t width = 0) {
    const std::size_t length = std::strlen(text) + 1;
    const std::size_t at = bytes.size();
    // The resize brings in the zero padding. "CAN" with width 10 gives 4 bytes of text and NUL
    // plus 6 zeros, and a text longer than width is not cut.
    bytes.resize(at + std::max(length, width));
    std::memcpy(bytes.data() + at, text, length);
    return *this;
  }
  // Overwrites and does not append, so the four bytes from at on must already have been written.
  void U32At(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  Bytes bytes;
};

// ---- "CommConf"

struct ParamSpec {
  std::uint16_t number;
  Bytes data;
};

// extraWord reaches the record only in version 1. specialSize and special are independent, so a
// test can give a size that does not match the data.
struct NodeSpec {
  std::uint32_t type = 0;
  std::uint32_t inputAddress = 0, inputSize = 0, outputAddress = 0, outputSize = 0;
  std::uint32_t extraWord = 0, memoryAddress = 0, memorySize = 0;
  std::vector<ParamSpec> params;
  std::uint16_t kind = 0;
  std::uint32_t specialSize = 0; // the size field as written
  Bytes special;                 // the special data as written
  std::vector<std::vector<ParamSpec>> connectors;
  std::vector<NodeSpec> children;
};

// Each parameter has a 13-byte head, whose last four bytes are the data length, followed by the
// data; a 16-bit value thus takes 15 bytes.
inline void WriteParams(RecordWriter &w, const std::vector<ParamSpec> &params) {
  for (const ParamSpec &p : params)
    w.U32(0xA1A2A3A4)
        .U16(p.number)
        .U8(0x55)
        .U16(0x6666)
        .U32(static_cast<std::uint32_t>(p.data.size()))
        .Put(p.data);
}

inline void WriteNode(RecordWriter &w, const NodeSpec &n, bool version1) {
  w.U8(0x11).U32(n.type).U16(7).U16(n.kind).U8(0x22).U32(0x33333333).U8(0x44);
  w.U32(n.inputAddress).U32(n.inputSize).U32(n.outputAddress).U32(n.outputSize);
  // These four bytes exist in version 1 only and move all later fields of the node.
  if (version1)
    w.U32(n.extraWord);
  w.U32(n.memoryAddress).U32(n.memorySize).U16(static_cast<std::uint32_t>(n.params.size()));
  WriteParams(w, n.params);
  w.U32(n.specialSize).Put(n.special);
  // Both counts come before the first connector, and the children stand behind all connectors,
  // each with its whole subtree before the next one.
  w.U16(static_cast<std::uint32_t>(n.connectors.size()));
  w.U16(static_cast<std::uint32_t>(n.children.size()));
  for (const std::vector<ParamSpec> &c : n.connectors) {
    w.U8(1).U32(2).U16(3).U32(4).U16(5).U32(6).U16(static_cast<std::uint32_t>(c.size()));
    WriteParams(w, c);
  }
  for (const NodeSpec &child : n.children)
    WriteNode(w, child, version1);
}

inline Bytes CommConfRecord(std::uint32_t version, const NodeSpec &root) {
  RecordWriter w;
  w.Name("CommConf").U8(0x5A).U32(0).U32(version);
  // Only version 1 gets the extra word, so a version 2 record has the node layout of version 0.
  WriteNode(w, root, version == 1);
  // The size field is at byte 10, behind the 9-byte name and one more byte. Size counts from byte
  // 15, which includes the last three bytes of the version field at 14 to 17.
  w.U32At(10, static_cast<std::uint32_t>(w.bytes.size() - 15));
  return w.bytes;
}

// A u16 parameter value.
inline ParamSpec Param(std::uint16_t number, std::uint16_t value) {
  return {number, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}};
}

// Special data of kinds 1, 2 and 4.
inline Bytes SpecialKind1(std::uint8_t length) {
  RecordWriter w;
  // Comes to 72 + L bytes; the length field covers only the variable part in the middle, so L = 3
  // gives 75.
  w.Fill(36, 1).U16(length).Fill(32, 2).Fill(length, 3).U8(4).U8(5);
  return w.bytes;
}

// A 23-byte head and four blocks whose lengths count themselves.
inline Bytes SpecialKind2(std::uint16_t text, std::uint8_t countA, std::uint8_t countB,
                          std::uint16_t last) {
  RecordWriter w;
  w.Fill(23, 0x20);
  // The fixed fields take 12 bytes including the length itself, so a text of 2 gives a block of
  // 14.
  w.U16(12 + text).U32(1).U8(2).U8(3).U8(4).U16(5).U8(6).Fill(text, 'T');
  w.U16(5).Fill(3, 0x21);
  w.U16(4 + 2 * (countA + countB)).U8(countA).U8(countB).Fill(2 * (countA + countB), 0x22);
  // A last of 0 or 1 is less than the length field itself; without the test, last - 2u would wrap
  // to a huge count.
  w.U16(last).Fill(last >= 2 ? last - 2u : 0u, 0x23);
  return w.bytes;
}

inline Bytes SpecialKind4() {
  RecordWriter w;
  // A 26-byte head that ends with the counts of A and B items, one of each.
  w.U8(1).U8(2).U32(3).U16(4).U32(5).U32(6).U16(7).U32(8).U16(1).U16(1);
  w.U16(10).U16(11).U16(12).U8(2).Fill(2, 0x44);    // A item, L = 2: 9 bytes
  w.U8(1).U32(0xB1B2B3B4).U8(2).U16(3).U8(4).U8(2); // B item, C = 2
  // Two C items of 10 bytes, each made of 1 + 2 + 2 + 4 + 1, matching the C = 2 that ends the B
  // item.
  w.U8(1).U16(2).U16(3).U32(4).U8(5).U8(6).U16(7).U16(8).U32(9).U8(10);
  return w.bytes;
}

// ---- "ConfConf"

struct ItemSpec {
  std::uint16_t id;
  Bytes data;
};

struct ModuleSpec {
  std::int16_t number = 0;
  std::vector<ItemSpec> items;
  std::vector<std::pair<std::int16_t, std::vector<ItemSpec>>> channels;
  std::vector<ModuleSpec> children;
};

inline void WriteItems(RecordWriter &w, const std::vector<ItemSpec> &items) {
  for (const ItemSpec &i : items) {
    // The length is one byte, so data must stay within 255 bytes. The pad is not part of it: L = 3
    // is written as 3 but takes 4 + 3 + 1 = 8 bytes.
    w.U16(i.id).U8(static_cast<std::uint32_t>(i.data.size())).U8(0x77).Put(i.data);
    if (i.data.size() & 1)
      w.U8(0xEE); // pad
  }
}

inline void WriteModule(RecordWriter &w, const ModuleSpec &m) {
  w.U16(static_cast<std::uint16_t>(m.number)).U16(1).U16(2).U16(3);
  w.U16(static_cast<std::uint32_t>(m.items.size()));
  WriteItems(w, m.items);
  w.U16(static_cast<std::uint32_t>(m.channels.size()));
  for (const auto &c : m.channels) {
    w.U16(static_cast<std::uint16_t>(c.first)).U16(8).U16(9);
    w.U16(static_cast<std::uint32_t>(c.second.size()));
    WriteItems(w, c.second);
  }
  // Children follow the channels, and each is written with its whole subtree, so a reader has to
  // recurse to find the next sibling.
  w.U16(static_cast<std::uint32_t>(m.children.size()));
  for (const ModuleSpec &child : m.children)
    WriteModule(w, child);
}

inline Bytes ConfConfRecord(const std::vector<std::pair<std::uint16_t, ModuleSpec>> &entries) {
  RecordWriter w;
  w.Name("ConfConf").Fill(3).U32(0).U8(0).U16(static_cast<std::uint32_t>(entries.size()));
  for (const auto &e : entries) {
    w.U16(e.first);
    WriteModule(w, e.second);
  }
  w.Fill(4, 0xCC); // inside the size, behind the last module: not taken
  w.U32At(12, static_cast<std::uint32_t>(w.bytes.size() - 23));
  return w.bytes;
}

// ---- "CAN"

struct CanItemA {
  std::uint16_t number;
  std::uint8_t length; // byte 3; 0 makes a 5-byte item
};

struct CanItemB {
  std::uint32_t key;
  std::uint8_t countC;
};

struct CanNodeSpec {
  std::uint16_t number;
  std::vector<CanItemA> itemsA;
  std::vector<CanItemB> itemsB;
};

inline Bytes CanRecord(const std::vector<std::vector<CanNodeSpec>> &lines) {
  RecordWriter w;
  w.Name("CAN", 10).U16(0xBEEF).U32(0).U16(static_cast<std::uint32_t>(lines.size()));
  for (const auto &nodes : lines) {
    w.Fill(30, 0x30).U16(1).Fill(2).U32(2).U32(3).U32(4).U16(5).U32(6);
    w.U8(static_cast<std::uint32_t>(nodes.size()));
    for (const CanNodeSpec &n : nodes) {
      w.U32(0x01010101).U16(n.number).U32(2).U16(3).Fill(1).U32(4).U16(5).U32(6);
      // With these two counts the node head is 27 bytes; all A items come before the first B item.
      w.U16(static_cast<std::uint32_t>(n.itemsA.size()));
      w.U16(static_cast<std::uint32_t>(n.itemsB.size()));
      // An item of length 0 is still followed by one filler byte, hence 5 bytes in place of 4.
      for (const CanItemA &a : n.itemsA)
        w.U16(a.number).U8(0xA0).U8(a.length).Fill(a.length ? a.length : 1, 0xAB);
      for (const CanItemB &b : n.itemsB) {
        w.U8(0xB0).U32(b.key).U8(1).U16(2).U8(3).U8(b.countC);
        for (int c = 0; c < b.countC; ++c)
          w.U8(0xC0).U16(c).U32(0xC0C0C0C0u + c).U8(0xC1);
      }
    }
  }
  w.U32At(12, static_cast<std::uint32_t>(w.bytes.size() - 22));
  return w.bytes;
}

// ---- "DP-MASTER"

// Each slave: its modules, each with the lengths of its four blocks.
inline Bytes DpMasterRecord(const std::vector<std::vector<std::vector<std::uint16_t>>> &slaves) {
  RecordWriter w;
  // No slave count is written; the size field alone tells where the last slave ends.
  w.Name("DP-MASTER").Fill(2).U32(0);
  for (const auto &modules : slaves) {
    w.Fill(79, 0x5A).U8(static_cast<std::uint32_t>(modules.size()));
    for (const auto &lengths : modules) {
      w.Fill(4, 0x40);
      for (std::uint16_t length : lengths)
        w.U16(length);
      // 4 bytes, four 16-bit lengths and these 42 make the 54-byte head. Each module must
      // therefore list exactly four lengths, or its blocks would start at the wrong offset.
      w.Fill(54 - 12, 0x41);
      for (std::uint16_t length : lengths)
        w.Fill(length, 0x42);
    }
  }
  w.U32At(12, static_cast<std::uint32_t>(w.bytes.size() - 16));
  return w.bytes;
}
