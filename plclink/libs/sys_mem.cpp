/*
 * Gives the program heap blocks and block operations on plain 32-bit addresses. Allocation and
 * freeing go straight to the library heap. The other entries check each whole range first and turn
 * an address into a pointer only afterwards, so a refused call has changed nothing.
 */
#include "plclink/libs/sys_mem.h"

#include <algorithm>
#include <cstring>

#include "plclink/kernel/plc_services.h"
#include "plclink/libs/plc_heap.h"
#include "plclink/libs/plc_ranges.h"

namespace {

std::uint32_t Move(std::uint32_t destination, std::uint32_t source, std::uint32_t size) {
  if (!PlcRangeReadable(source, size) || !PlcRangeWritable(destination, size))
    return 0;
  // An empty copy still succeeds and returns the destination, but memmove needs valid pointers
  // even for 0 bytes.
  if (size != 0)
    std::memmove(PlcPointer(destination), PlcPointer(source), size);
  return destination;
}

} // namespace

extern "C" std::uint32_t SysMemAlloc(std::uint32_t size) {
  return PlcHeapAlloc(size);
}

extern "C" PlcBool SysMemFree(std::uint32_t address) {
  return ToPlcBool(PlcHeapFree(address));
}

extern "C" std::uint32_t SysMemCpy(std::uint32_t destination, std::uint32_t source,
                                   std::uint32_t size) {
  return Move(destination, source, size);
}

extern "C" std::uint32_t SysMemMove(std::uint32_t destination, std::uint32_t source,
                                    std::uint32_t size) {
  return Move(destination, source, size);
}

extern "C" std::uint32_t SysMemSet(std::uint32_t destination, std::uint8_t value,
                                   std::uint32_t size) {
  if (!PlcRangeWritable(destination, size))
    return 0;
  if (size != 0)
    std::memset(PlcPointer(destination), value, size);
  return destination;
}

extern "C" std::int32_t SysMemCmp(std::uint32_t a, std::uint32_t b, std::uint32_t size) {
  if (!PlcRangeReadable(a, size) || !PlcRangeReadable(b, size))
    return 1;
  if (size == 0)
    return 0;
  const int order = std::memcmp(PlcPointer(a), PlcPointer(b), size);
  // memcmp promises only a sign, so its result is brought down to -1, 0 or 1.
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

extern "C" PlcBool SysMemSwap(std::uint32_t address, std::uint32_t size, std::uint32_t count) {
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass as an empty range.
  const std::uint64_t bytes = std::uint64_t(size) * count;
  if (bytes > UINT32_MAX || !PlcRangeWritable(address, std::uint32_t(bytes)))
    return PlcFalse;
  std::uint8_t *first = PlcPointer(address);
  // With size 2 and count 2, the bytes 1 2 3 4 become 4 3 2 1, so the elements change places too.
  std::reverse(first, first + bytes);
  return PlcTrue;
}

void MemLibraryReset() {
  PlcHeapReset();
}
