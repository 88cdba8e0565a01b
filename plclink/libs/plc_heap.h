#pragma once
// The heap of the memory library (SysMemAlloc, SysMemFree): an arena of the
// library's own, never the host's allocator, so that what a program takes
// and leaves behind stays apart from the rest of the plug-in. The
// bookkeeping lies outside the arena: a program that writes past a block
// cannot corrupt it, and only the exact address of a live block frees it.
// All calls are thread-safe (PLC tasks run on several threads).

#include <cstddef>
#include <cstdint>

// Bytes in the arena, and the most blocks alive at once.
constexpr std::uint32_t kPlcHeapSize = 1u << 20;
constexpr std::size_t kPlcHeapBlocks = 1024;
// Every block starts on this boundary.
constexpr std::uint32_t kPlcHeapAlign = 16;

// A new block of `size` bytes (its contents undefined); 0 for size 0, or
// when neither room nor a free bookkeeping slot is left.
std::uint32_t PlcHeapAlloc(std::uint32_t size);
// Frees the block that starts at `address`; false (and nothing freed) for
// any other address.
bool PlcHeapFree(std::uint32_t address);
// True when address .. address+size-1 lies inside one live block (as it was
// asked for, not as it was rounded); size 0 needs a live block around
// address too.
bool PlcHeapHolds(std::uint32_t address, std::uint32_t size);
// Frees every block.
void PlcHeapReset();
// Live blocks (for checks in tests).
std::size_t PlcHeapBlockCount();
