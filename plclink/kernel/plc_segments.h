#pragma once
// Publication of the PLC segments for the HMI: the five SegmentPointers
// cells (I, Q, M, retain, GV) and the sizes that go with them. Readers on
// other threads (the driver's TX thread) read a cell and use its segment
// only while they hold the code lock shared; publication and clearing hold
// it exclusively, so a reader sees either the whole old set or the whole new
// one, and never a segment whose memory is gone.

#include <cstdint>

#include "plclink/kernel/segment_pointers.h"

// Cells and sizes from the loaded program (0 where it has none).
void SegmentPointersPublish();
// All cells 0: before any program memory is freed or moved.
void SegmentPointersClear();
// Size of the segment published in a cell (0 I, 1 Q, 2 M, 3 retain, 4 GV);
// 0 when the cell is empty.
std::uint32_t PlcSegmentSize(unsigned cell);
