#pragma once
// The addresses of the PLC segments, published by the PLC block once a
// program is loaded and read by the driver and the motion thread. A cell
// holds 0 while its segment is not published.

#include <cstdint>

enum SegmentPointerCell : unsigned {
  kSegmentI = 0,
  kSegmentQ = 1,
  kSegmentM = 2,
  kSegmentRetain = 3,
  kSegmentGV = 4,
  kSegmentCells = 5,
};

// Plain 32-bit cells: the driver is handed their addresses.
extern std::uint32_t SegmentPointers[kSegmentCells];

// A cell read by another thread than the one that publishes it.
inline std::uint32_t SegmentPointerLoad(unsigned cell) {
  return __atomic_load_n(&SegmentPointers[cell], __ATOMIC_ACQUIRE);
}
inline void SegmentPointerStore(unsigned cell, std::uint32_t address) {
  __atomic_store_n(&SegmentPointers[cell], address, __ATOMIC_RELEASE);
}
