/*
 * Moves one variable's value between PLC memory and a request or answer, touching memory only
 * after a range check. The constructor takes the data memory's bounds once; Readable and Writable
 * test those first and fall back to Registered or InRetain here. Read and Write rely on these
 * tests before using a pointer.
 */
#include "plclink/online/variables/var_access.h"

#include <cstring>

#include "host/kernel/memory_check.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"

// Without usable bounds the defaults stay (base 1, size 0), so InData rejects every non-empty
// range.
VarMemory::VarMemory() {
  const std::uint32_t base = DataMemBase();
  const std::uint32_t size = DataMemSize();
  // Only memory the kernel vouches for is taken without the registry.
  if (base != 0 && size != 0 && DataMemContains(base, size)) {
    dataBase_ = base;
    dataSize_ = size;
  }
}

// A base of 0 is kept too; segmentKnown_ tells a looked-up segment 0 from the initial state.
void VarMemory::SegmentLookup(std::uint16_t segment) {
  segmentBase_ = PlcGetSegmentAddress(segment);
  segment_ = segment;
  segmentKnown_ = true;
}

// Readable has already confined the range to 32 bits, so the cast loses nothing.
bool VarMemory::Registered(std::uint64_t address, std::uint32_t size) {
  return host::MemoryRegionCheck(std::uint32_t(address), size, false);
}

bool VarMemory::InRetain(std::uint64_t address, std::uint32_t size) {
  const auto at = std::uint32_t(address);
  return PlcSegmentRoom(at) >= size && host::MemoryRegionCheck(at, size, true);
}

std::uint32_t VarMemory::Read(const VarPlace &place, std::uint8_t *out) const {
  const std::uint32_t bytes = VarValueBytes(place.size);
  std::uint8_t *value = out + 1;
  out[0] = 1;
  if (place.inlineValue) {
    if (place.size)
      std::memcpy(value, place.inlineValue, place.size);
    else
      value[0] = (place.inlineValue[0] >> place.bit) & 1;
  } else if (place.size && Readable(place.address, place.size)) {
    std::memcpy(value, PlcPointer(place.address), place.size);
  } else if (!place.size && Readable(place.address, kVarBitWordSize)) {
    std::uint16_t word;
    std::memcpy(&word, PlcPointer(place.address), sizeof word);
    // Byte 0x1001 bit 2 arrives as word 0x1000 bit 10: 0x0400 gives 1.
    value[0] = (word >> place.bit) & 1;
  } else {
    // An unreadable value keeps its full length, so later entries stay aligned.
    out[0] = 0;
    std::memset(value, 0, bytes);
  }
  return 1 + bytes;
}

bool VarMemory::Write(const VarPlace &place, const std::uint8_t *value) const {
  if (place.inlineValue)
    return false;
  if (place.size) {
    if (!Writable(place.address, place.size))
      return false;
    std::memcpy(PlcPointer(place.address), value, place.size);
    return true;
  }
  if (!Writable(place.address, kVarBitWordSize))
    return false;
  std::uint16_t word;
  std::memcpy(&word, PlcPointer(place.address), sizeof word);
  const auto mask = std::uint16_t(1u << place.bit);
  // Neighbouring bits are written back as read: setting bit 3 turns 0x00F0 into 0x00F8.
  word = std::uint16_t(value[0] ? word | mask : word & ~mask);
  std::memcpy(PlcPointer(place.address), &word, sizeof word);
  return true;
}
