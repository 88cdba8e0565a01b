#include "plclink/kernel/plc_segments.h"

#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/plc_program.h"

namespace {

// Program segment of each cell.
constexpr std::uint16_t kCellSegment[kSegmentCells] = {
    kProgramSegmentI, kProgramSegmentQ, kProgramSegmentM, kProgramSegmentRetain, kProgramSegmentGV};
std::uint32_t SegmentSizes[kSegmentCells];

} // namespace

void SegmentPointersPublish() {
  CodeLockWriter lock;
  for (unsigned cell = 0; cell < kSegmentCells; ++cell) {
    // A segment outside the PLC's memories is not published; an empty one
    // inside them is.
    std::uint32_t address = PlcGetSegmentAddress(kCellSegment[cell]);
    if (PlcSegmentRoom(address) == 0)
      address = 0;
    SegmentSizes[cell] = address ? PlcGetSegmentSize(kCellSegment[cell]) : 0;
    SegmentPointerStore(cell, address);
  }
}

void SegmentPointersClear() {
  CodeLockWriter lock;
  for (unsigned cell = 0; cell < kSegmentCells; ++cell) {
    SegmentPointerStore(cell, 0);
    SegmentSizes[cell] = 0;
  }
}

std::uint32_t PlcSegmentSize(unsigned cell) {
  return cell < kSegmentCells && SegmentPointerLoad(cell) ? SegmentSizes[cell] : 0;
}
