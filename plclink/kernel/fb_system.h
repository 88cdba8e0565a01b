#pragma once
// The system block of the block framework: one per process, created by
// FbSystemCreate and freed by FbSystemDestroy. Every framework operation
// works on the current system and fails with kFbNoSystem when there is none.

#include <atomic>
#include <cstdint>

#include "plclink/kernel/fb_block_type.h"
#include "plclink/kernel/fb_error.h"
#include "plclink/kernel/fb_records.h"
#include "plclink/kernel/fb_timer.h"

using FbLoopHookFunction = void (*)(FbSystem *system);

constexpr int kFbObjects = 250;
constexpr int kFbTimeBases = 3;
constexpr int kFbPrivateMailboxes = 16;
constexpr std::uint32_t kFbIdentification = 0x31CEFC83;
constexpr std::uint16_t kFbMonitorInstanceType = 55;

// FbStatusBits.
enum : std::uint8_t {
  kFbStatusFastBlink = 0x1,
  kFbStatusSlowBlink = 0x2,
  kFbStatusLoopToggle = 0x4,
};

struct FbSystem {
  char name[32];
  std::uint16_t systemId;
  char version[32];
  std::uint16_t release;
  std::uint16_t build;
  std::uint16_t tickPeriod;   // units of 0.1 ms per kernel tick
  std::uint16_t slowTickStep; // units per slow tick
  std::uint32_t parameter32;
  std::uint16_t parameter16;
  std::atomic<std::uint16_t> runFlag; // read by the loop threads without a lock
  std::atomic<std::uint8_t> statusBits;
  // Kernel ticks since creation; 64 bits wide, so read and written atomically.
  std::atomic<std::uint64_t> tickCounter;
  std::uint16_t typeCount;
  std::uint16_t instanceCount;
  std::uint16_t timerCount;
  std::uint16_t objectCount;
  std::uint32_t identification;
  std::uint16_t diagnostics;
  std::uint16_t messageMonitor;
  std::uint8_t stationNodeId;
  std::uint16_t stateReportCode;
  std::uint32_t spare[2];
  std::uint32_t cycleTime[kFbTimeBases];
  std::uint32_t longestCycleTime[kFbTimeBases];
  FbLoopHookFunction loopHook;
  FbType types[kFbTypes];
  SoftTimer timers[kFbTimers];
  FbObject objects[kFbObjects];
  FbEventLog eventLog;
  // Bookkeeping of the framework.
  void *mutex; // "SYSTEM_Mutex"
  FbInstance *privateMailboxes[kFbPrivateMailboxes];
  std::uint32_t creationSerial;
};
static_assert(sizeof(std::atomic<std::uint16_t>) == 2 && sizeof(std::atomic<std::uint8_t>) == 1);
static_assert(sizeof(std::atomic<std::uint64_t>) == 8);
// clang's i386 target does not promise lock-free 8-byte atomics of 4-byte
// alignment; only the fuzz flavour is built with clang, and it runs no tick.
#if !defined(__clang__)
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the tick counter is read from interrupt context");
#endif

FbError FbSystemCreate(std::uint8_t stationNodeId, const char *name, std::uint16_t systemId,
                       std::uint16_t tickPeriod, std::uint16_t slowTickStep,
                       std::int32_t parameter32, std::uint16_t parameter16);
FbError FbSystemDestroy();

// The current system block, null when there is none.
FbSystem *FbSystemCurrent();

// Framework time: ticks times the tick period, in units of 0.1 ms.
std::uint64_t FbSystemTime();
