#include "plclink/kernel/fb_loop.h"

#include "host/kernel/kernel.h"
#include "plclink/kernel/fb_tick.h"
#include "plclink/kernel/segment_pointers.h"
#include "plclink/kernel/task_slots.h"

namespace {

constexpr DWORD kThreadStack = 8192;
constexpr int kLoopPriority = 0;
constexpr int kMotionPriority = 5;
constexpr DWORD kMotionPeriodMs = 1;

// Owned by the thread that starts and stops the loop (the driver's TX
// thread); the threads themselves only read the timer and the stop event.
struct LoopThreads {
  HANDLE loop;
  HANDLE motion;
  HANDLE timer;     // the motion thread's 1 ms period, null when none
  HANDLE stopEvent; // set when the run flag clears, so no wait outlasts it
};
LoopThreads threads{};

bool Running(const FbSystem *system) {
  return system->runFlag.load() == 1;
}

DWORD LoopThread(LPVOID parameter) {
  FbSystem *system = static_cast<FbSystem *>(parameter);
  while (Running(system)) {
    system->statusBits.fetch_xor(kFbStatusLoopToggle);
    if (FbLoopHookFunction hook = system->loopHook) {
      hook(system);
    }
    FbScheduler(0, system);
    Sleep(0);
  }
  return 0;
}

// Waits for the next period, or 1 ms without a timer; a stop ends the wait.
void MotionWait() {
  if (threads.timer != nullptr && threads.stopEvent != nullptr) {
    const HANDLE both[] = {threads.stopEvent, threads.timer};
    WaitForMultipleObjects(2, both, FALSE, kMotionPeriodMs);
  } else if (threads.stopEvent != nullptr) {
    WaitForSingleObject(threads.stopEvent, kMotionPeriodMs);
  } else {
    Sleep(kMotionPeriodMs);
  }
}

DWORD MotionThread(LPVOID parameter) {
  FbSystem *system = static_cast<FbSystem *>(parameter);
  while (Running(system)) {
    if (SegmentPointerLoad(kSegmentI) != 0 && TaskSlotAssigned(TASK_MOTION)) {
      TaskRunSlot(TASK_MOTION);
    }
    MotionWait();
  }
  if (threads.timer != nullptr) {
    CancelWaitableTimer(threads.timer);
  }
  return 0;
}

HANDLE StartThread(LPTHREAD_START_ROUTINE body, FbSystem *system, const char *name, int priority) {
  HANDLE thread = CreateThread(nullptr, kThreadStack, body, system, CREATE_SUSPENDED, nullptr);
  if (thread != nullptr) {
    EtsSetThreadDebugName(thread, name);
    SetThreadPriority(thread, priority);
    ResumeThread(thread);
  }
  return thread;
}

void Close(HANDLE &handle) {
  if (handle != nullptr) {
    CloseHandle(handle);
    handle = nullptr;
  }
}

} // namespace

FbError FbLoopStart(FbLoopHookFunction hook) {
  FbSystem *system = FbSystemCurrent();
  if (system == nullptr) {
    return kFbNoSystem;
  }
  if (threads.loop != nullptr && Running(system)) {
    return kFbDone;
  }
  // Threads of an earlier start that was stopped end before new ones begin.
  FbLoopWaitEnded();
  for (int base = 0; base < kFbTimeBases; ++base) {
    system->longestCycleTime[base] = 0;
  }
  system->loopHook = hook;
  // The timer exists before the motion thread, which may wait on it at once.
  threads.stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  threads.timer = CreateWaitableTimer(nullptr, FALSE, nullptr);
  if (threads.timer != nullptr) {
    LARGE_INTEGER due{};
    SetWaitableTimer(threads.timer, &due, kMotionPeriodMs, nullptr, nullptr, FALSE);
  }
  system->runFlag.store(1);
  threads.loop = StartThread(LoopThread, system, "Morvane loop", kLoopPriority);
  threads.motion = StartThread(MotionThread, system, "Task Motion", kMotionPriority);
  if (threads.loop == nullptr || threads.motion == nullptr) {
    FbLoopWaitEnded();
    return kFbThreadFailed;
  }
  return kFbDone;
}

FbError FbLoopStop() {
  FbSystem *system = FbSystemCurrent();
  if (system == nullptr) {
    return kFbNoSystem;
  }
  system->runFlag.store(0);
  if (threads.stopEvent != nullptr) {
    SetEvent(threads.stopEvent);
  }
  return kFbDone;
}

bool FbLoopRunning() {
  FbSystem *system = FbSystemCurrent();
  return system != nullptr && Running(system);
}

bool FbLoopStopping() {
  FbSystem *system = FbSystemCurrent();
  return system != nullptr && system->runFlag.load() == 0;
}

void FbLoopWaitEnded() {
  FbLoopStop();
  for (HANDLE *thread : {&threads.loop, &threads.motion}) {
    if (*thread != nullptr) {
      WaitForSingleObject(*thread, INFINITE);
    }
    Close(*thread);
  }
  Close(threads.timer);
  Close(threads.stopEvent);
}
