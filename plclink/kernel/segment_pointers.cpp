/*
 * Defines the segment address cells; static storage starts them at 0, unpublished.
 */
#include "plclink/kernel/segment_pointers.h"

std::uint32_t SegmentPointers[kSegmentCells];
