#pragma once
// The memory entries that downloaded PLC programs import by name, with the
// library calling convention. Blocks come from the library's own heap
// (plc_heap.h). Every range an entry touches must lie wholly in PLC memory
// (plc_ranges.h); otherwise the entry touches nothing and fails: 0 for the
// entries that return an address, 1 for SysMemCmp, FALSE for SysMemSwap.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
// A new heap block, 0 for size 0 or when there is no room.
PLC_ENTRY std::uint32_t SysMemAlloc(std::uint32_t size);
// TRUE when `address` was a live block and is free now.
PLC_ENTRY PlcBool SysMemFree(std::uint32_t address);
// Both copy as if through a buffer, so overlapping blocks are safe for both.
PLC_ENTRY std::uint32_t SysMemCpy(std::uint32_t destination, std::uint32_t source,
                                  std::uint32_t size);
PLC_ENTRY std::uint32_t SysMemMove(std::uint32_t destination, std::uint32_t source,
                                   std::uint32_t size);
PLC_ENTRY std::uint32_t SysMemSet(std::uint32_t destination, std::uint8_t value,
                                  std::uint32_t size);
// The sign of the first differing byte (a's minus b's), 0 when equal.
PLC_ENTRY std::int32_t SysMemCmp(std::uint32_t a, std::uint32_t b, std::uint32_t size);
// Reverses the whole block of size x count bytes, whatever the element
// size; FALSE when that product passes 32 bits.
PLC_ENTRY PlcBool SysMemSwap(std::uint32_t address, std::uint32_t size, std::uint32_t count);
}

// Frees every block the PLC program holds.
void MemLibraryReset();
