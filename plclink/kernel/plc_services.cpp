/*
 * Wraps time, console and heap calls for the kernel; both free functions end in std::free, so
 * either one takes blocks from either allocator.
 */
#include "plclink/kernel/plc_services.h"

#include <cstdlib>

#include "host/kernel/console.h"
#include "plclink/kernel/fb_system.h"

std::uint32_t GetTime() {
  return std::uint32_t(FbSystemTime() / 10);
}

void ConsolePrint(const char *text) {
  // Restored below, so other output keeps its console.
  const int previous = EtsSelectConsole(1);
  host::ConsoleWrite(text);
  EtsSelectConsole(previous);
}

std::uint32_t AreaBaseAddress(std::uint16_t area) {
  return std::uint32_t(area) << 16;
}

void *PlcMalloc(std::uint32_t size) {
  return std::malloc(size);
}

void PlcFree(void *block) {
  std::free(block);
}

void *MemAllocZeroed(std::uint32_t size) {
  return std::calloc(1, size);
}

void MemFree(void *block) {
  std::free(block);
}
