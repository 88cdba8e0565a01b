// The PLC block is not built yet. This stand-in gives the driver what the
// block will: on its first cycle it publishes five zeroed segments (I 256,
// Q 256, M 4096, retain 1024, GV 4096 bytes), registered as PLC memory with
// the host, and reports ready. The segments live until the block is
// destroyed.
#include <new>

#include "host/kernel/memory_check.h"
#include "plclink/driver/plc_system.h"
#include "plclink/kernel/fb_records.h"
#include "plclink/kernel/plc_block.h"
#include "plclink/kernel/segment_pointers.h"

std::atomic<std::uint32_t> PlcReadyFlag;

namespace {

constexpr std::uint32_t kSegmentSize[kSegmentCells] = {256, 256, 4096, 1024, 4096};
constexpr std::uint16_t kNoStateAccepted = 0xFFFF;

struct StandInBlock {
  FbInstance base;
  std::uint8_t *memory[kSegmentCells];
  unsigned region[kSegmentCells];
};

void Publish(StandInBlock *block) {
  for (unsigned cell = 0; cell < kSegmentCells; ++cell) {
    block->memory[cell] = new (std::nothrow) std::uint8_t[kSegmentSize[cell]]();
    if (block->memory[cell] == nullptr) {
      continue;
    }
    const auto address = std::uint32_t(reinterpret_cast<std::uintptr_t>(block->memory[cell]));
    block->region[cell] = host::MemoryRegionRegister(address, kSegmentSize[cell], true);
    SegmentPointerStore(cell, address);
  }
}

} // namespace

FbInstance *PlcBlockCreate(FbSystem *, const char *, std::uint16_t) {
  StandInBlock *block = new (std::nothrow) StandInBlock{};
  return block == nullptr ? nullptr : &block->base;
}

std::uint16_t PlcBlockStart(FbSystem *, FbInstance *instance) {
  // The state the framework sets at configuration (none accepted yet) is no
  // error, so the first step does not halt the block.
  instance->stateFilter[0] = kFbFilterUsed | kFbFilterCompareReported | kFbFilterNoError |
                             std::uint32_t{kNoStateAccepted} << 16;
  return 1;
}

void PlcBlockCycle(FbSystem *, FbInstance *instance) {
  StandInBlock *block = reinterpret_cast<StandInBlock *>(instance);
  if (instance->state == 0) {
    Publish(block);
    PlcReadyFlag = 1;
    instance->state = 2;
  }
  instance->reportedState = instance->state;
}

std::uint16_t PlcBlockDestroy(FbSystem *, FbInstance *instance) {
  StandInBlock *block = reinterpret_cast<StandInBlock *>(instance);
  for (unsigned cell = 0; cell < kSegmentCells; ++cell) {
    if (block->memory[cell] != nullptr) {
      SegmentPointerStore(cell, 0);
      host::MemoryRegionUnregister(block->region[cell]);
      delete[] block->memory[cell];
    }
  }
  delete block;
  return 1;
}

std::uint32_t PlcSegmentSize(unsigned area) {
  return area < kSegmentCells && SegmentPointerLoad(area) != 0 ? kSegmentSize[area] : 0;
}
