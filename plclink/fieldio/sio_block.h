#pragma once
// The serial I/O block's callbacks, registered by the soft-PLC start-up.

#include <cstdint>

#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kSioInstanceType = 25;

FbInstance *SioBlockCreate(FbSystem *system, const char *name, std::uint16_t instanceType);
std::uint16_t SioBlockStart(FbSystem *system, FbInstance *instance);
void SioBlockCycle(FbSystem *system, FbInstance *instance);
std::uint16_t SioBlockDestroy(FbSystem *system, FbInstance *instance);
