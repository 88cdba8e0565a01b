#pragma once
// The PLC block's callbacks, registered by the soft-PLC start-up. The block
// runs on time base 0 in the loop thread; once its boot step is over it
// publishes the segments (SegmentPointers) and sets PlcReadyFlag
// (plclink/driver/plc_system.h).

#include <cstdint>

#include "plclink/kernel/fb_records.h"

struct FbSystem;

FbInstance *PlcBlockCreate(FbSystem *system, const char *name, std::uint16_t instanceType);
std::uint16_t PlcBlockStart(FbSystem *system, FbInstance *instance);
void PlcBlockCycle(FbSystem *system, FbInstance *instance);
std::uint16_t PlcBlockDestroy(FbSystem *system, FbInstance *instance);
