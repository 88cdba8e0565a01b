/*
 * Turns addresses into VarPlace values and moves the values between PLC memory and byte buffers.
 * The place functions give address 0 to whatever lies outside 32 bits, and the range checks refuse
 * 0, so a bad address shows up as a failed read or write. Both value functions check the whole
 * range just before they touch PLC memory.
 */
#include "plclink/online/var_access.h"

#include <cstring>

#include "host/kernel/memory_check.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"

namespace {

constexpr std::uint64_t kAddressEnd = 0x100000000ull;
constexpr std::uint32_t kBitWordSize = 2;

bool InAddressSpace(std::uint64_t address, std::uint32_t size) {
  // The end itself may be 0x100000000: address 0xFFFFFFFE passes with size 2 and fails with size
  // 3. A 32-bit sum would wrap to 0 there.
  return address != 0 && address + size <= kAddressEnd;
}

} // namespace

VarPlace VarBitPlace(std::uint64_t byte, std::uint8_t bit) {
  // Bit 2 of the byte at 0x1003 becomes bit 10 of the word at 0x1002, the odd byte being the
  // word's high half.
  if (byte & 1)
    return VarPlace{InAddressSpace(byte - 1, kBitWordSize) ? std::uint32_t(byte - 1) : 0, 0,
                    std::uint8_t(bit + 8), nullptr};
  return VarPlace{InAddressSpace(byte, kBitWordSize) ? std::uint32_t(byte) : 0, 0, bit, nullptr};
}

VarPlace VarBytesPlace(std::uint64_t address, std::uint32_t size) {
  return VarPlace{InAddressSpace(address, size) ? std::uint32_t(address) : 0, size, 0, nullptr};
}

bool VarReadable(std::uint64_t address, std::uint32_t size) {
  if (!InAddressSpace(address, size))
    return false;
  const auto at = std::uint32_t(address);
  // The data memory holds nearly every variable: asked first, without the
  // registry's lock.
  return DataMemContains(at, size) || host::MemoryRegionCheck(at, size, false);
}

bool VarWritable(std::uint64_t address, std::uint32_t size) {
  if (!InAddressSpace(address, size))
    return false;
  const auto at = std::uint32_t(address);
  return DataMemContains(at, size) ||
         (PlcSegmentRoom(at) >= size && host::MemoryRegionCheck(at, size, true));
}

std::uint32_t VarValueRead(const VarPlace &place, std::uint8_t *out) {
  const std::uint32_t bytes = VarValueBytes(place.size);
  std::uint8_t *value = out + 1;
  out[0] = 1;
  // Tested first because an inline value has address 0 and would otherwise be taken for
  // unreadable.
  if (place.inlineValue) {
    if (place.size)
      std::memcpy(value, place.inlineValue, place.size);
    else
      value[0] = (place.inlineValue[0] >> place.bit) & 1;
  } else if (place.size && VarReadable(place.address, place.size)) {
    std::memcpy(value, PlcPointer(place.address), place.size);
  } else if (!place.size && VarReadable(place.address, kBitWordSize)) {
    std::uint16_t word;
    std::memcpy(&word, PlcPointer(place.address), sizeof word);
    value[0] = (word >> place.bit) & 1;
  } else {
    // An unreadable value still fills its usual length, so what follows it in an answer keeps its
    // position.
    out[0] = 0;
    std::memset(value, 0, bytes);
  }
  return 1 + bytes;
}

bool VarValueWrite(const VarPlace &place, const std::uint8_t *value) {
  if (place.inlineValue)
    return false;
  if (place.size) {
    if (!VarWritable(place.address, place.size))
      return false;
    std::memcpy(PlcPointer(place.address), value, place.size);
    return true;
  }
  if (!VarWritable(place.address, kBitWordSize))
    return false;
  // The word is read, changed and written back so that its other 15 bits survive: setting bit 10
  // in 0x0001 gives 0x0401.
  std::uint16_t word;
  std::memcpy(&word, PlcPointer(place.address), sizeof word);
  const auto mask = std::uint16_t(1u << place.bit);
  word = std::uint16_t(value[0] ? word | mask : word & ~mask);
  std::memcpy(PlcPointer(place.address), &word, sizeof word);
  return true;
}

std::uint32_t SegmentBases::Get(std::uint16_t segment) {
  // known_ is needed because segment_ starts at 0, which may also be asked for. A base of 0 is
  // remembered like any other.
  if (!known_ || segment_ != segment) {
    base_ = PlcGetSegmentAddress(segment);
    segment_ = segment;
    known_ = true;
  }
  return base_;
}
