#include "host/kernel/code_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host {
namespace {

// Live code memories, read by the breakpoint trap's signal handler. A slot is
// claimed by storing its base; the size is published after pages are made
// usable and withdrawn before they are taken away.
constexpr int kSlots = 32;
struct Slot {
  std::atomic<std::uintptr_t> base{0};
  std::atomic<std::size_t> size{0};
};
Slot g_slots[kSlots];

std::size_t PageRound(std::size_t n) {
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// Where the reservations are asked for. Without a hint the user-mode
// emulator may place them at the top of the address space, whose sanitizer
// shadow coincides with the emulated stack and libraries, so that checked
// accesses to the memory fail; lower down they are safe. The kernel takes
// another place when this one is in use.
constexpr std::uintptr_t kPlacementHint = 0x50000000;

int ClaimSlot(std::uintptr_t base) {
  for (int i = 0; i < kSlots; ++i) {
    std::uintptr_t expected = 0;
    if (g_slots[i].base.compare_exchange_strong(expected, base))
      return i;
  }
  return -1;
}

} // namespace

bool CodeMemory::Create(std::size_t size, std::size_t reserve) {
  Release();
  reserve = PageRound(reserve);
  if (reserve == 0 || size > reserve)
    return false;
  void *p = mmap(reinterpret_cast<void *>(kPlacementHint), reserve, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    return false;
  base_ = static_cast<std::uint8_t *>(p);
  reserve_ = reserve;
  slot_ = ClaimSlot(reinterpret_cast<std::uintptr_t>(p));
  if (slot_ < 0 || !Resize(size)) {
    Release();
    return false;
  }
  return true;
}

bool CodeMemory::Resize(std::size_t size) {
  if (base_ == nullptr || size > reserve_)
    return false;
  std::size_t pages = PageRound(size);
  if (size < size_) {
    g_slots[slot_].size.store(size);
    if (pages > size)
      std::memset(base_ + size, 0, pages - size); // the tail of the last page reads as zero
    if (pages < committed_) {
      // A fresh inaccessible mapping drops the old pages; growing again
      // brings them back zeroed.
      mmap(base_ + pages, committed_ - pages, PROT_NONE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
      committed_ = pages;
    }
  } else if (pages > committed_) {
    if (mprotect(base_ + committed_, pages - committed_, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
      return false;
    committed_ = pages;
  }
  size_ = size;
  g_slots[slot_].size.store(size);
  return true;
}

void CodeMemory::Release() {
  if (slot_ >= 0) {
    g_slots[slot_].size.store(0);
    g_slots[slot_].base.store(0);
    slot_ = -1;
  }
  if (base_ != nullptr)
    munmap(base_, reserve_);
  base_ = nullptr;
  size_ = committed_ = reserve_ = 0;
}

__attribute__((no_sanitize("address", "undefined"))) bool CodeMemoryContains(std::uintptr_t address,
                                                                             std::size_t length) {
  for (const Slot &slot : g_slots) {
    std::uintptr_t base = slot.base.load(std::memory_order_acquire);
    std::size_t size = slot.size.load(std::memory_order_acquire);
    if (base != 0 && address >= base && length <= size && address - base <= size - length)
      return true;
  }
  return false;
}

} // namespace host
