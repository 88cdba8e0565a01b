#pragma once
// The CANopen master block: its callbacks, registered by the soft-PLC
// start-up, and the messages through which the start-up defines its lines.

#include <cstdint>

#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kMcmInstanceType = 24;

// Message codes (a = line for each).
enum : std::uint16_t {
  McmHwDefine = 24000,   // b interrupt line, c base address, d attachment type
  McmBusInstall = 24004, // c 50
  McmBusRun = 24005,
};

FbInstance *McmBlockCreate(FbSystem *system, const char *name, std::uint16_t instanceType);
std::uint16_t McmBlockStart(FbSystem *system, FbInstance *instance);
void McmBlockCycle(FbSystem *system, FbInstance *instance);
std::uint16_t McmBlockDestroy(FbSystem *system, FbInstance *instance);
