/*
 * Creation fills a zeroed system block, publishes it through one atomic pointer, enters its own
 * fields in the object dictionary and then registers the two tick callbacks. Destruction goes the
 * other way: threads and ticks stop first, then the instances go, and the block is freed last. The
 * order matters because the dictionary, the ticks and the instance code all reach the block
 * through the published pointer.
 */
#include "plclink/kernel/fb_system.h"

#include <new>

#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_kernel.h"
#include "plclink/kernel/fb_loop.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_ring.h"
#include "plclink/kernel/fb_tick.h"

namespace {

// Atomic because the tick callbacks and the loop thread read it without a lock.
std::atomic<FbSystem *> current{nullptr};

constexpr const char *kVersionText = "QUORVALE-System for ETS";

// Stores addresses inside the block, so a read by index returns the live value. In a new
// dictionary the 29 entries take handles 0 to 28 in table order, so inserting a row shifts the
// handles after it.
void RegisterSystemObjects(FbSystem *s) {
  struct Entry {
    std::uint16_t index;
    std::uint16_t size;
    const void *data;
  };
  // Object 7 is the low half of the little-endian tick counter.
  const Entry entries[] = {
      {1, 32, s->name},
      {2, 2, &s->release},
      {3, 2, &s->build},
      {4, 2, &s->tickPeriod},
      {5, 2, &s->slowTickStep},
      {6, 2, &s->runFlag},
      {7, 4, &s->tickCounter},
      {8, 2, &s->typeCount},
      {9, 2, &s->timerCount},
      {10, 2, &s->objectCount},
      {11, 4, &s->identification},
      {12, 4, &s->parameter32},
      {13, 2, &s->parameter16},
      {14, 2, &s->diagnostics},
      {15, 2, &s->messageMonitor},
      {16, 1, &s->stationNodeId},
      {17, 2, &s->stateReportCode},
      {18, 2, &s->systemId},
      {19, 4, &s->spare[0]},
      {20, 4, &s->spare[1]},
      {21, 1, &s->statusBits},
      {22, 32, s->version},
      {23, 2, &s->instanceCount},
      {30, 4, &s->cycleTime[0]},
      {31, 4, &s->cycleTime[1]},
      {32, 4, &s->cycleTime[2]},
      {33, 4, &s->longestCycleTime[0]},
      {34, 4, &s->longestCycleTime[1]},
      {35, 4, &s->longestCycleTime[2]},
  };
  for (const Entry &e : entries) {
    FbObjectAdd(e.index, e.size, FbAddressOf(e.data), nullptr);
  }
}

void Free(FbSystem *s) {
  // Withdrawn before the memory goes, so a later FbSystemCurrent gives null instead of a freed
  // block.
  current.store(nullptr);
  if (s->mutex != nullptr) {
    FbKernelMutexClose(s->mutex);
  }
  delete s;
}

// The used instance created last, as (type, slot); false when none is left.
bool NewestInstance(const FbSystem *s, int *type, int *slot) {
  bool found = false;
  std::uint32_t newest = 0;
  for (int t = 0; t < kFbTypes; ++t) {
    for (int i = 0; i < kFbInstancesPerType; ++i) {
      const FbType &entry = s->types[t];
      // The first used instance is taken whatever its serial, so a serial of 0 is found too. From
      // serials 4, 9 and 7 the one with 9 is chosen.
      if (entry.used && entry.instanceUsed[i] && (!found || entry.creationSerial[i] > newest)) {
        found = true;
        newest = entry.creationSerial[i];
        *type = t;
        *slot = i;
      }
    }
  }
  return found;
}

} // namespace

FbSystem *FbSystemCurrent() {
  return current.load();
}

FbError FbSystemCreate(std::uint8_t stationNodeId, const char *name, std::uint16_t systemId,
                       std::uint16_t tickPeriod, std::uint16_t slowTickStep,
                       std::int32_t parameter32, std::uint16_t parameter16) {
  // An existing system is kept as it is: the call reports success and its arguments are ignored.
  if (current.load() != nullptr) {
    return kFbDone;
  }
  // The braces zero the whole block, so the run flag starts at 0 and the scheduler steps no
  // instance yet.
  FbSystem *s = new (std::nothrow) FbSystem{};
  if (s == nullptr) {
    return kFbNoMemory;
  }
  FbCopyName(s->name, name);
  s->systemId = systemId;
  FbCopyName(s->version, kVersionText);
  s->release = 10;
  s->build = 312;
  s->tickPeriod = tickPeriod;
  s->slowTickStep = slowTickStep;
  s->parameter32 = static_cast<std::uint32_t>(parameter32);
  s->parameter16 = parameter16;
  s->identification = kFbIdentification;
  s->stationNodeId = stationNodeId;
  FbRingEmpty(s->eventLog.ring, kFbEventLogCapacity);
  s->mutex = FbKernelMutexCreate("SYSTEM_Mutex");
  // Must come before the registration below, since FbObjectAdd works on the current system.
  current.store(s);

  RegisterSystemObjects(s);
  FbKernelTimerSetup();
  FbTickReset();
  // A system without its ticks would never count time; it is not kept.
  if (!FbKernelTickRegister(FbTickCallback)) {
    Free(s);
    return kFbTickCallbackFailed;
  }
  if (!FbKernelTickRegister(FbSlowTickCallback)) {
    FbKernelTickUnregister(FbTickCallback);
    Free(s);
    return kFbSlowTickCallbackFailed;
  }
  return kFbDone;
}

FbError FbSystemDestroy() {
  FbSystem *s = current.load();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  // Threads and ticks have to be stopped before the first instance goes, or a scheduler pass could
  // step one that is being destroyed.
  FbLoopWaitEnded();
  FbKernelTickUnregister(FbSlowTickCallback);
  FbKernelTickUnregister(FbTickCallback);
  // Newest first, so that a block's destroy callback can still reach the
  // blocks created before it.
  int type = 0;
  int slot = 0;
  while (NewestInstance(s, &type, &slot)) {
    // Table positions count from 0, types and instance numbers from 1: position (0, 0) is type 1,
    // instance 1.
    FbInstanceDestroy(static_cast<std::uint16_t>(type + 1), static_cast<std::uint16_t>(slot + 1));
  }
  // Done after the instances, because NewestInstance skips unused types and would leave theirs
  // behind.
  for (FbType &entry : s->types) {
    entry.used = 0;
  }
  Free(s);
  return kFbDone;
}

std::uint64_t FbSystemTime() {
  FbSystem *s = current.load();
  // The product is 64 bits wide. With a tick period of 10, 250 ticks give 2500 units, which is 250
  // ms.
  return s == nullptr ? 0 : s->tickCounter.load() * s->tickPeriod;
}
