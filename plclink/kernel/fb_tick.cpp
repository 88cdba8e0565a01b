#include "plclink/kernel/fb_tick.h"

#include "host/kernel/interrupts.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/fb_timer.h"
#include "plclink/kernel/task_slots.h"

namespace {

constexpr std::uint32_t kFastBlinkQuiet = 10000; // units: a 2 s period
constexpr std::uint32_t kFastBlinkLogged = 1000; // ten times faster with log entries
constexpr std::uint32_t kSlowBlink = 10000;

// State of the callbacks outside the system block. Only the tick callbacks
// touch it, and they run one at a time on the interrupt thread; FbTickReset
// runs before they are registered.
struct TickState {
  std::int16_t slowCount;
  std::uint32_t fastAccumulator;
  std::uint32_t fastThreshold;
  std::uint16_t logHadEntries;
  std::uint32_t slowAccumulator;
  std::uint16_t busy; // the high-priority tick task is running
};
TickState tick{0, 0, kFastBlinkQuiet, 0, 0, 0};

// Moves a blink accumulator by step: the bit goes on when it passes the
// threshold and off (the accumulator back to 0) when it passes twice that.
void Blink(FbSystem *system, std::uint32_t &accumulator, std::uint32_t threshold,
           std::uint32_t step, std::uint8_t bit) {
  accumulator += step;
  if (accumulator > threshold && accumulator <= threshold + step) {
    system->statusBits.fetch_or(bit);
  }
  if (accumulator > 2 * threshold && accumulator <= 2 * threshold + step) {
    system->statusBits.fetch_and(static_cast<std::uint8_t>(~bit));
    accumulator = 0;
  }
}

void RunTask(std::uint16_t slot) {
  if (TaskSlotAssigned(slot)) {
    TaskRunSlot(slot);
  }
}

} // namespace

void FbTickReset() {
  tick = TickState{0, 0, kFastBlinkQuiet, 0, 0, 0};
}

int FbTickCallback() {
  FbSystem *system = FbSystemCurrent();
  if (system == nullptr) {
    return 1;
  }
  system->tickCounter.fetch_add(1);
  FbTimersTick(system);
  FbScheduler(2, system);
  if (!tick.busy) {
    // Ticks keep coming while the task runs.
    EtsPicEnable(0, 1);
    tick.busy = 1;
    RunTask(TASK_HIGHPRIOTICK);
    tick.busy = 0;
  }
  const std::uint16_t logged = FbEventLogPending();
  if (logged != tick.logHadEntries) {
    tick.logHadEntries = logged;
    tick.fastThreshold = logged ? kFastBlinkLogged : kFastBlinkQuiet;
    tick.fastAccumulator = 0;
  }
  Blink(system, tick.fastAccumulator, tick.fastThreshold, system->tickPeriod, kFbStatusFastBlink);
  return 1;
}

int FbSlowTickCallback() {
  FbSystem *system = FbSystemCurrent();
  if (system == nullptr || ++tick.slowCount < kFbSlowTickTicks) {
    return 1;
  }
  tick.slowCount = 0;
  RunTask(TASK_LOWPRIOTICK);
  FbScheduler(1, system);
  Blink(system, tick.slowAccumulator, kSlowBlink, system->slowTickStep, kFbStatusSlowBlink);
  return 1;
}

void FbScheduler(std::uint16_t timeBase, FbSystem *system) {
  if (timeBase >= kFbTimeBases) {
    return;
  }
  if (system->runFlag.load() != 0) {
    for (FbType &type : system->types) {
      if (!type.used) {
        continue;
      }
      for (int slot = 0; slot < kFbInstancesPerType; ++slot) {
        FbInstance *instance = type.instances[slot];
        if (!type.instanceUsed[slot] || instance == nullptr || instance->timeBase != timeBase) {
          continue;
        }
        if (--instance->dividerCountDown == 0) {
          FbInstanceStep(system, type.cycle, instance);
          instance->dividerCountDown = instance->dividerReload;
        }
      }
    }
  }
  if (system->cycleTime[timeBase] > system->longestCycleTime[timeBase]) {
    system->longestCycleTime[timeBase] = system->cycleTime[timeBase];
  }
}
