// The soft PLC is not built yet. This stand-in gives the driver what the
// PLC will: five zeroed segments, published with their sizes and registered
// as PLC memory with the host, and an immediate ready report. The segments
// exist from StartPlcSystem to StopPlcSystem.
#include <new>

#include "host/kernel/memory_check.h"
#include "plclink/driver/plc_formats.h"
#include "plclink/driver/plc_system.h"

std::atomic<std::uint32_t> PlcReadyFlag;

namespace {

// I, Q, M, retain, GV.
constexpr std::uint32_t kSegmentSize[kAreaCount] = {256, 256, 4096, 1024, 4096};

std::uint32_t SegmentPointers[kAreaCount];
std::uint8_t *SegmentMemory[kAreaCount];
unsigned SegmentRegion[kAreaCount];

} // namespace

int StartPlcSystem(std::uint32_t **iCell, std::uint32_t **qCell, std::uint32_t **mCell,
                   std::uint32_t **retainCell, std::uint32_t **gvCell, DriverSettings *) {
  std::uint32_t **cells[kAreaCount] = {iCell, qCell, mCell, retainCell, gvCell};
  for (unsigned area = 0; area < kAreaCount; ++area) {
    *cells[area] = &SegmentPointers[area];
    SegmentMemory[area] = new (std::nothrow) std::uint8_t[kSegmentSize[area]]();
    SegmentPointers[area] = std::uint32_t(reinterpret_cast<std::uintptr_t>(SegmentMemory[area]));
    if (SegmentMemory[area])
      SegmentRegion[area] =
          host::MemoryRegionRegister(SegmentPointers[area], kSegmentSize[area], true);
  }
  PlcReadyFlag = 1;
  return 1;
}

void StopPlcSystem() {
  PlcReadyFlag = 0;
  for (unsigned area = 0; area < kAreaCount; ++area) {
    SegmentPointers[area] = 0;
    host::MemoryRegionUnregister(SegmentRegion[area]);
    SegmentRegion[area] = 0;
    delete[] SegmentMemory[area];
    SegmentMemory[area] = nullptr;
  }
}

std::uint32_t PlcSegmentSize(unsigned area) {
  return area < kAreaCount && SegmentPointers[area] ? kSegmentSize[area] : 0;
}
