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

// Bytes a value takes in a request or an answer: a bit takes one.
inline std::uint32_t VarValueBytes(std::uint32_t size) {
  return size ? size : 1;
}

// The place of a bit at byte address `byte`, bit 0 to 7: the 16-bit word
// that holds it, one byte lower with the bit raised by 8 when the byte's
// address is odd.
VarPlace VarBitPlace(std::uint64_t byte, std::uint8_t bit);
// The place of `size` bytes at `address`; no address when it lies beyond
// 32 bits.
VarPlace VarBytesPlace(std::uint64_t address, std::uint32_t size);

// Whether [address, address + size) lies in PLC memory.
bool VarReadable(std::uint64_t address, std::uint32_t size);
// Whether it lies in the data or the retain memory.
bool VarWritable(std::uint64_t address, std::uint32_t size);

// Reads the variable into `out`: u8 valid 1 and its value (a bit as one
// byte 0 or 1), or u8 0 and zeros when its place cannot be read. Returns
// the bytes written, 1 + VarValueBytes.
std::uint32_t VarValueRead(const VarPlace &place, std::uint8_t *out);
// Writes `value` (VarValueBytes of them; a bit is set by a non-zero byte).
// False, and nothing written, when the place is not writable.
bool VarValueWrite(const VarPlace &place, const std::uint8_t *value);

// The base addresses of PLC segments during one service: the program's
// segment entry is asked once for each run of one segment.
class SegmentBases {
public:
  // The segment's address, 0 when the program has none.
  std::uint32_t Get(std::uint16_t segment);

private:
  bool known_ = false;
  std::uint16_t segment_ = 0;
  std::uint32_t base_ = 0;
};
