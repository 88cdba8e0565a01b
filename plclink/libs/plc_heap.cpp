#include "plclink/libs/plc_heap.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

struct Block {
  std::uint32_t offset; // from the arena's start
  std::uint32_t size;   // as asked for
};

std::uint32_t Rounded(std::uint32_t size) {
  return (size + (kPlcHeapAlign - 1)) & ~(kPlcHeapAlign - 1);
}

// The blocks in arena order; the gaps between them are free.
struct Heap {
  std::mutex lock;
  std::array<Block, kPlcHeapBlocks> blocks;
  std::size_t count = 0;

  std::uint32_t End(std::size_t i) const { return blocks[i].offset + Rounded(blocks[i].size); }
  // The index of the last block that starts at or below offset, count when none.
  std::size_t Below(std::uint32_t offset) const {
    const Block *first = blocks.data();
    const Block *end = first + count;
    const Block *above = std::upper_bound(
        first, end, offset, [](std::uint32_t o, const Block &b) { return o < b.offset; });
    return above == first ? count : std::size_t(above - first - 1);
  }
};

alignas(kPlcHeapAlign) std::uint8_t arena[kPlcHeapSize];

Heap &TheHeap() {
  static Heap *heap = new Heap; // blocks may be freed up to the very end
  return *heap;
}

std::uint32_t ArenaBase() {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(arena));
}

// The offset of an address in the arena; false outside it.
bool InArena(std::uint32_t address, std::uint32_t &offset) {
  offset = address - ArenaBase();
  return address >= ArenaBase() && offset < kPlcHeapSize;
}

} // namespace

std::uint32_t PlcHeapAlloc(std::uint32_t size) {
  if (size == 0 || size > kPlcHeapSize)
    return 0;
  const std::uint32_t need = Rounded(size);
  Heap &h = TheHeap();
  std::lock_guard<std::mutex> guard(h.lock);
  if (h.count == h.blocks.size())
    return 0;
  // First fit: the lowest gap that takes the block.
  std::uint32_t from = 0;
  std::size_t at = 0;
  for (; at < h.count; ++at) {
    if (h.blocks[at].offset - from >= need)
      break;
    from = h.End(at);
  }
  if (at == h.count && kPlcHeapSize - from < need)
    return 0;
  std::copy_backward(h.blocks.begin() + std::ptrdiff_t(at),
                     h.blocks.begin() + std::ptrdiff_t(h.count),
                     h.blocks.begin() + std::ptrdiff_t(h.count + 1));
  h.blocks[at] = Block{from, size};
  ++h.count;
  return ArenaBase() + from;
}

bool PlcHeapFree(std::uint32_t address) {
  std::uint32_t offset = 0;
  if (!InArena(address, offset))
    return false;
  Heap &h = TheHeap();
  std::lock_guard<std::mutex> guard(h.lock);
  const std::size_t at = h.Below(offset);
  if (at == h.count || h.blocks[at].offset != offset)
    return false;
  std::copy(h.blocks.begin() + std::ptrdiff_t(at + 1), h.blocks.begin() + std::ptrdiff_t(h.count),
            h.blocks.begin() + std::ptrdiff_t(at));
  --h.count;
  return true;
}

bool PlcHeapHolds(std::uint32_t address, std::uint32_t size) {
  std::uint32_t offset = 0;
  if (!InArena(address, offset))
    return false;
  Heap &h = TheHeap();
  std::lock_guard<std::mutex> guard(h.lock);
  const std::size_t at = h.Below(offset);
  if (at == h.count)
    return false;
  const Block &b = h.blocks[at];
  const std::uint32_t into = offset - b.offset;
  return into < b.size && size <= b.size - into;
}

void PlcHeapReset() {
  Heap &h = TheHeap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.count = 0;
}

std::size_t PlcHeapBlockCount() {
  Heap &h = TheHeap();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.count;
}
