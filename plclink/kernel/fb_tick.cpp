#include "plclink/kernel/fb_tick.h"

#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/fb_timer.h"

// Until the time bases exist, the callbacks keep time and timers only, and
// there are no loop threads to wait for.

int FbTickCallback() {
  if (FbSystem *system = FbSystemCurrent()) {
    system->tickCounter.fetch_add(1);
    FbTimersTick(system);
  }
  return 1;
}

int FbSlowTickCallback() {
  return 1;
}

void FbLoopWaitEnded() {}
