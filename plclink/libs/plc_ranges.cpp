#include "plclink/libs/plc_ranges.h"

#include <pthread.h>

#include <cstring>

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

std::optional<std::string> PlcText(const char *text) {
  const auto address = std::uint32_t(reinterpret_cast<std::uintptr_t>(text));
  // The span checked doubles while it lies in PLC memory, then halves toward
  // the end of that memory: a text costs a few checks, not one a byte, and no
  // byte is read before it is known to lie there.
  std::uint64_t known = 0; // bytes from text in PLC memory, none of them 0
  std::uint64_t step = 64;
  bool growing = true;
  while (step != 0) {
    const std::uint64_t span = known + step;
    if (span <= UINT32_MAX && PlcRangeReadable(address, std::uint32_t(span))) {
      if (const void *end = std::memchr(text + known, 0, step))
        return std::string(text, static_cast<const char *>(end));
      known = span;
      step = growing ? step * 2 : step / 2;
    } else {
      growing = false;
      step /= 2;
    }
  }
  return std::nullopt;
}
