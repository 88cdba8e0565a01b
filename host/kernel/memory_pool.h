#pragma once
// The kernel heap and the memory set-up of the start-up table. A program may
// report the memory regions the heap may use (EtsCustomGetMemPool); extended
// memory it leaves out at the start stays free for the program, and the host
// maps it there (read, write and execute), so that the program can load code
// to a fixed address in it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/kernel/win_types.h"

extern "C" {
// The program's hook, asked for index 0, 1, ... until it returns 0. It fills
// the base and the size in bytes of one heap region and returns 1.
int EtsCustomGetMemPool(int index, void **base, DWORD *bytes);

// Zero-filled memory from the kernel heap; null when there is none.
void *EtsCustomCalloc(std::size_t count, std::size_t size);
void EtsCustomFree(void *block);
}

namespace host {

struct MemoryRegion {
  std::uint32_t base;
  std::uint32_t bytes;
};

// The start-up table's memory row: asks the program's hook for the heap
// regions (without a hook: conventional and all extended memory) and maps
// the extended memory below the first region that starts inside it.
void MemorySetUp();

// What the memory set-up found: the heap regions, and the extended memory
// kept free and mapped for the program (bytes 0 when none).
std::vector<MemoryRegion> MemoryPoolRegions();
MemoryRegion MemoryKeptFree();

} // namespace host
