#pragma once
// What the driver needs of the soft PLC it carries: start-up and shut-down on
// the driver's TX thread, the ready report, and the segments the PLC
// publishes for the HMI's areas.

#include <atomic>
#include <cstdint>

struct DriverSettings;

// Brings the soft PLC up. Stores into each of the five pointers the address
// of the PLC's segment cell for I, Q, M, retain and GV; a cell holds the
// segment's address, or 0 while the PLC has published none. Returns 1.
int StartPlcSystem(std::uint32_t **iCell, std::uint32_t **qCell, std::uint32_t **mCell,
                   std::uint32_t **retainCell, std::uint32_t **gvCell, DriverSettings *settings);
// Stops the soft PLC; its segments are gone afterwards.
void StopPlcSystem();
// Bytes of the segment published in cell `area` (0 I, 1 Q, 2 M, 3 retain,
// 4 GV); 0 when there is none.
std::uint32_t PlcSegmentSize(unsigned area);
// Set to 1 by the PLC once its boot-project step is over.
extern std::atomic<std::uint32_t> PlcReadyFlag;
