#include "plclink/kernel/plc_segments.h"

#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/plc_program.h"

std::uint32_t SegmentPointers[kSegmentCellCount];

namespace {

// Program segment of each cell.
constexpr std::uint16_t kCellSegment[kSegmentCellCount] = {
    kProgramSegmentI, kProgramSegmentQ, kProgramSegmentM, kProgramSegmentRetain, kProgramSegmentGV};
std::uint32_t SegmentSizes[kSegmentCellCount];

void Store(unsigned cell, std::uint32_t address) {
  __atomic_store_n(&SegmentPointers[cell], address, __ATOMIC_RELEASE);
}

} // namespace

void SegmentPointersPublish() {
  CodeLockWriter lock;
  for (unsigned cell = 0; cell < kSegmentCellCount; ++cell) {
    // A segment outside the PLC's memories is not published; an empty one
    // inside them is.
    std::uint32_t address = PlcGetSegmentAddress(kCellSegment[cell]);
    if (PlcSegmentRoom(address) == 0)
      address = 0;
    SegmentSizes[cell] = address ? PlcGetSegmentSize(kCellSegment[cell]) : 0;
    Store(cell, address);
  }
}

void SegmentPointersClear() {
  CodeLockWriter lock;
  for (unsigned cell = 0; cell < kSegmentCellCount; ++cell) {
    Store(cell, 0);
    SegmentSizes[cell] = 0;
  }
}

std::uint32_t PlcSegmentSize(unsigned cell) {
  return cell < kSegmentCellCount && __atomic_load_n(&SegmentPointers[cell], __ATOMIC_ACQUIRE)
             ? SegmentSizes[cell]
             : 0;
}
