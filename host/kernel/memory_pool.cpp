/*
 * Collects the heap regions, from the program's hook if it is linked in or else from the defaults,
 * and maps the extended memory below the first of them for the program. The regions and the mapped
 * window are kept together under one lock, and MemorySetUp replaces both on each call.
 */
#include "host/kernel/memory_pool.h"

#include <cstdlib>
#include <mutex>

#include "host/hw/memory_window.h"
#include "host/kernel/system_info.h"

// Weak: a program that reports no regions leaves the kernel its defaults.
extern "C" int EtsCustomGetMemPool(int index, void **base, DWORD *bytes) __attribute__((weak));

namespace host {
namespace {

// Bounds the loop even if the hook never returns 0.
constexpr int kMaxRegions = 16;

struct Pool {
  std::mutex lock;
  std::vector<MemoryRegion> regions;
  PhysicalWindow keptFree;
};

Pool &ThePool() {
  static Pool *pool = new Pool; // the kept-free window stays for the life of the process
  return *pool;
}

} // namespace

void MemorySetUp() {
  const std::uint32_t extendedEnd = kExtendedMemoryBase + kExtendedMemoryKB * 1024u;
  std::vector<MemoryRegion> regions;
  if (EtsCustomGetMemPool) {
    for (int index = 0; index < kMaxRegions; ++index) {
      void *base = nullptr;
      DWORD bytes = 0;
      if (EtsCustomGetMemPool(index, &base, &bytes) == 0)
        break;
      regions.push_back(
          {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base)), bytes});
    }
  } else {
    regions.push_back({0, kConventionalMemoryKB * 1024u});
    regions.push_back({kExtendedMemoryBase, kExtendedMemoryKB * 1024u});
  }
  // If no region starts in extended memory, this value stands and all of it is kept free. A region
  // starting 0x10000 above the base leaves 0x10000 bytes free; the default one starts at the base
  // and leaves none.
  std::uint32_t firstUsed = extendedEnd;
  for (const MemoryRegion &r : regions)
    if (r.bytes != 0 && r.base >= kExtendedMemoryBase && r.base < firstUsed)
      firstUsed = r.base;

  Pool &p = ThePool();
  std::lock_guard<std::mutex> guard(p.lock);
  p.regions = regions;
  // The old window goes first, since a new one starts at the same address.
  p.keptFree.Unmap();
  if (firstUsed > kExtendedMemoryBase)
    p.keptFree = PhysicalWindow::Map(kExtendedMemoryBase, firstUsed - kExtendedMemoryBase,
                                     PhysicalWindow::kReadWriteExecute);
}

std::vector<MemoryRegion> MemoryPoolRegions() {
  Pool &p = ThePool();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.regions;
}

MemoryRegion MemoryKeptFree() {
  Pool &p = ThePool();
  std::lock_guard<std::mutex> guard(p.lock);
  return {p.keptFree.Address(), p.keptFree.Size()};
}

} // namespace host

extern "C" void *EtsCustomCalloc(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}

extern "C" void EtsCustomFree(void *block) {
  std::free(block);
}
