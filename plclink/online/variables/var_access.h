#pragma once
// Where one variable of an online request lies, and its value moved between
// PLC memory and a request or answer. Every address a client names is used
// only when the whole value lies in PLC memory (a bit: its 16-bit word);
// values are written only into the data and the retain memory, never into
// code.

#include <cstdint>

// A variable as the services resolved it.
struct VarPlace {
  // 0: no address. For a bit, the address of the 16-bit word that holds it.
  std::uint32_t address;
  // Bytes of the value; 0 for a bit.
  std::uint32_t size;
  // For a bit: its number in the word, 0 to 15.
  std::uint8_t bit;
  // An inline value: its bytes inside the request (then address is 0).
  const std::uint8_t *inlineValue;
};

constexpr std::uint64_t kVarAddressEnd = 0x100000000ull;
constexpr std::uint32_t kVarBitWordSize = 2;

// Bytes a value takes in a request or an answer: a bit takes one.
inline std::uint32_t VarValueBytes(std::uint32_t size) {
  return size ? size : 1;
}

inline bool VarInAddressSpace(std::uint64_t address, std::uint32_t size) {
  return address != 0 && address + size <= kVarAddressEnd;
}

// The place of `size` bytes at `address`; no address when it lies beyond
// 32 bits.
inline VarPlace VarBytesPlace(std::uint64_t address, std::uint32_t size) {
  return VarPlace{VarInAddressSpace(address, size) ? std::uint32_t(address) : 0, size, 0, nullptr};
}

// The place of the bit `bit` (0 to 15) of the 16-bit word at `word`.
inline VarPlace VarWordBitPlace(std::uint64_t word, std::uint8_t bit) {
  VarPlace place = VarBytesPlace(word, kVarBitWordSize);
  place.size = 0;
  place.bit = bit;
  return place;
}

// The place of a bit at byte address `byte`, bit 0 to 7: the 16-bit word
// that holds it, one byte lower with the bit raised by 8 when the byte's
// address is odd.
inline VarPlace VarBitPlace(std::uint64_t byte, std::uint8_t bit) {
  return byte & 1 ? VarWordBitPlace(byte - 1, std::uint8_t(bit + 8)) : VarWordBitPlace(byte, bit);
}

// PLC memory as one service sees it: the base of the segment named last
// and the data memory's bounds are taken once, so that the variables of a
// list are placed and checked without asking the kernel each time. Lives
// for one service: a download can move the memories between two.
class VarMemory {
public:
  VarMemory();

  // The segment's address, 0 when the program has none.
  std::uint32_t SegmentBase(std::uint16_t segment) {
    if (!segmentKnown_ || segment_ != segment)
      SegmentLookup(segment);
    return segmentBase_;
  }

  // Whether [address, address + size) lies in PLC memory.
  bool Readable(std::uint64_t address, std::uint32_t size) const {
    return InData(address, size) || (VarInAddressSpace(address, size) && Registered(address, size));
  }
  // Whether it lies in the data or the retain memory.
  bool Writable(std::uint64_t address, std::uint32_t size) const {
    return InData(address, size) || (VarInAddressSpace(address, size) && InRetain(address, size));
  }

  // Reads the variable into `out`: u8 valid 1 and its value (a bit as one
  // byte 0 or 1), or u8 0 and zeros when its place cannot be read. Returns
  // the bytes written, 1 + VarValueBytes.
  std::uint32_t Read(const VarPlace &place, std::uint8_t *out) const;
  // Writes `value` (VarValueBytes of them; a bit is set by a non-zero
  // byte). False, and nothing written, when the place is not writable.
  bool Write(const VarPlace &place, const std::uint8_t *value) const;

private:
  bool InData(std::uint64_t address, std::uint32_t size) const {
    return address >= dataBase_ && size <= dataSize_ && address - dataBase_ <= dataSize_ - size;
  }
  void SegmentLookup(std::uint16_t segment);
  static bool Registered(std::uint64_t address, std::uint32_t size);
  static bool InRetain(std::uint64_t address, std::uint32_t size);

  std::uint64_t dataBase_ = 1;
  std::uint32_t dataSize_ = 0;
  bool segmentKnown_ = false;
  std::uint16_t segment_ = 0;
  std::uint32_t segmentBase_ = 0;
};
