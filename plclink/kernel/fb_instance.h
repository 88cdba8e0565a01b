#pragma once
// Block instances: up to three per block type, created, configured,
// commanded and destroyed by type handle (1..5) and instance handle (1..3).

#include <cstdint>

#include "plclink/kernel/fb_block_type.h"
#include "plclink/kernel/fb_error.h"
#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kFbMaxInstanceType = 60;
constexpr std::uint16_t kFbNoReportedState = 0xFFFF;

// FbInstanceCommand commands.
enum : std::uint16_t {
  kFbCommandStart = 1,
  kFbCommandStop = 2,
  kFbCommandHalt = 3,
  kFbCommandContinue = 4,
  kFbCommandAcknowledge = 5,
  kFbCommandPause = 6,
  kFbCommandResume = 7,
  kFbCommandSingleStep = 8,
  kFbCommandMeasureOn = 9,
  kFbCommandMeasureOff = 10,
};

FbError FbInstanceCreate(std::uint16_t typeHandle, const char *name, std::uint16_t instanceType,
                         std::uint16_t *instanceHandle);
FbError FbInstanceConfigure(std::uint16_t typeHandle, std::uint16_t instanceHandle,
                            std::uint16_t dividerReload, std::uint16_t divider,
                            std::uint16_t timeBase);
FbError FbInstanceDestroy(std::uint16_t typeHandle, std::uint16_t instanceHandle);
FbError FbInstanceCommand(std::uint16_t typeHandle, std::uint16_t instanceHandle,
                          std::uint16_t command);
// The first instance of that instance type in table order; any output may be
// null.
FbError FbInstanceFind(std::uint16_t instanceType, std::uint16_t *typeHandle,
                       std::uint16_t *instanceHandle, FbInstance **instance);

// For the start callback of a block that keeps no state of its own: the
// state the framework sets at configuration, reported as none, is no error,
// so the block's first step does not halt it.
void FbInstanceAcceptConfiguredState(FbInstance *instance);

// One scheduled step of an instance: consumes its requests and runs its
// cycle callback when it is due.
void FbInstanceStep(FbSystem *system, FbBlockCycle cycle, FbInstance *instance);
// Reports a changed state to the monitor instance; true when the new state
// is an error.
bool FbInstanceStateReport(FbSystem *system, FbInstance *instance);
