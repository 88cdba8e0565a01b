#include "plclink/kernel/fb_critical.h"

#include "plclink/kernel/fb_kernel.h"
#include "plclink/kernel/fb_system.h"

namespace {

constexpr int kMaxDepth = 16;

// What the calling thread entered, innermost last, so that a leave releases
// exactly what the matching enter took. Entries beyond kMaxDepth take the
// interrupt lock only and are counted; every section holds that lock, so
// they still exclude all others.
struct Entered {
  int depth;
  int untracked;
  void *mutex[kMaxDepth]; // null: only the interrupt lock was taken
};
thread_local Entered entered;

void Enter(std::int16_t level) {
  FbKernelInterruptsOff();
  if (entered.depth == kMaxDepth) {
    ++entered.untracked;
    return;
  }
  void *mutex = nullptr;
  if (level == kFbCriticalFull) {
    FbSystem *system = FbSystemCurrent();
    mutex = system == nullptr ? nullptr : system->mutex;
    if (mutex != nullptr) {
      FbKernelMutexWait(mutex);
    }
  }
  entered.mutex[entered.depth++] = mutex;
}

void Leave() {
  if (entered.untracked > 0) {
    --entered.untracked;
  } else if (entered.depth > 0) {
    if (void *mutex = entered.mutex[--entered.depth]) {
      FbKernelMutexRelease(mutex);
    }
  } else {
    return;
  }
  FbKernelInterruptsOn();
}

} // namespace

// Callers restore the level this returns after their work; since any level
// other than the entering ones leaves, returning 0 makes that restore the
// leave of their own enter, nested or not.
std::int16_t FbCriticalLevel() {
  return 0;
}

std::int16_t FbCriticalSet(std::int16_t level) {
  if (level == kFbCriticalFull || level == kFbCriticalInterrupts) {
    Enter(level);
  } else {
    Leave();
  }
  return 0;
}
