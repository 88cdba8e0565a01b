#pragma once
// The soft PLC's own side of its start-up (StartPlcSystem and StopPlcSystem
// are declared for the driver in plclink/driver/plc_system.h).

struct FbSystem;

// The loop thread's hook: reads the tick count and does nothing else.
void FbLoopHook(FbSystem *system);
