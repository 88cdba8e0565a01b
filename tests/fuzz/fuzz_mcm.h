#pragma once
// The CANopen master block for the fuzz targets, made afresh for each input
// in a framework of its own on the manual clock: line 0 without a controller (what the master
// sends goes nowhere), devices 1 (guarded), 2 (kind 1, heartbeat) and 127
// installed with PDO objects, the own node's SDO buffers 53100 and 53101,
// and a mailbox taking the answers and events.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"
#include "plclink/kernel/fb_records.h"

struct FuzzMcm {
  FbInstance *instance = nullptr;
  McmLineTable *table = nullptr;
  CanLine *line = nullptr;
};

// False when the framework cannot be had.
bool FuzzMcmStart(FuzzMcm *mcm);
void FuzzMcmStop();
