#pragma once
// Small services of the PLC kernel: its time, console, allocation wrappers
// and the conversion between pointers and the 32-bit addresses PLC records
// carry.

#include <cstdint>

// Milliseconds since the framework started (wraps after 2^32 ms). Offered to
// PLC programs (cdecl, like every i386 function here).
std::uint32_t GetTime();

// Prints a kernel message on console 1.
void ConsolePrint(const char *text);

// Base address of an area in the online services' area-word form.
std::uint32_t AreaBaseAddress(std::uint16_t area);

void *PlcMalloc(std::uint32_t size);
void PlcFree(void *block);
void *MemAllocZeroed(std::uint32_t size);
void MemFree(void *block);

inline std::uint32_t PlcAddress(const void *p) {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(p));
}
template <class T = std::uint8_t> T *PlcPointer(std::uint32_t address) {
  return reinterpret_cast<T *>(std::uintptr_t(address));
}
