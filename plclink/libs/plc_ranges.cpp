#include "plclink/libs/plc_ranges.h"

#include <pthread.h>

#include "host/kernel/memory_check.h"
#include "plclink/libs/plc_heap.h"

namespace {

// The top of the calling thread's stack (one past its highest byte), 0 when
// the thread cannot tell.
std::uint64_t StackTop() {
  thread_local std::uint64_t top = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
      return std::uint64_t{0};
    void *base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    return known ? std::uint64_t(reinterpret_cast<std::uintptr_t>(base)) + size : 0;
  }();
  return top;
}

// Only what lies above this frame belongs to the entry's callers; below it
// is stack that nobody uses now.
__attribute__((noinline)) bool OnCallersStack(std::uint32_t address, std::uint32_t size) {
  const auto frame = std::uint64_t(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  return address >= frame && std::uint64_t(address) + size <= StackTop();
}

bool InRange(std::uint32_t address, std::uint32_t size, bool write) {
  if (size == 0)
    return true;
  if (address == 0 || std::uint64_t(address) + size > 0x100000000ull)
    return false;
  return host::MemoryRegionCheck(address, size, write) || PlcHeapHolds(address, size) ||
         OnCallersStack(address, size);
}

} // namespace

bool PlcRangeReadable(std::uint32_t address, std::uint32_t size) {
  return InRange(address, size, false);
}

bool PlcRangeWritable(std::uint32_t address, std::uint32_t size) {
  return InRange(address, size, true);
}
