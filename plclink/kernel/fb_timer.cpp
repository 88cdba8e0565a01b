/*
 * Keeps a fixed table of software counters in the current framework system and hands out slot
 * number plus one as the handle, so 0 is never valid. The entry functions first look up the
 * current system, then find and change the slot inside a critical scope, because the tick moves
 * the same records from interrupt context. The tick function takes its system as an argument and
 * opens no scope of its own.
 */
#include "plclink/kernel/fb_timer.h"

#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_system.h"

namespace {

// The used timer behind a handle (1..12), or null.
SoftTimer *Lookup(FbSystem *s, std::uint16_t handle) {
  // Zero is tested before the subtraction, so handle - 1 is always a valid index: handle 1 is slot
  // 0 and handle 12 is slot 11.
  if (handle == 0 || handle > kFbTimers || !s->timers[handle - 1].used) {
    return nullptr;
  }
  return &s->timers[handle - 1];
}

} // namespace

FbError FbTimerCreate(std::uint16_t direction, std::uint16_t *handle) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  for (int t = 0; t < kFbTimers; ++t) {
    SoftTimer &timer = s->timers[t];
    if (!timer.used) {
      // Clearing the slot first leaves the new timer stopped with no wrap noted; it moves only
      // after a start command. Down timers begin at the top of the range, so the elapsed time is
      // 0xFFFFFFFF minus the value.
      timer = SoftTimer{};
      timer.direction = direction;
      timer.step = s->tickPeriod;
      timer.value = direction ? 0xFFFFFFFFu : 0;
      timer.used = 1;
      ++s->timerCount;
      if (handle != nullptr) {
        *handle = static_cast<std::uint16_t>(t + 1);
      }
      return kFbDone;
    }
  }
  return kFbNoTimer;
}

FbError FbTimerGet(std::uint16_t handle, std::uint32_t *value, std::uint16_t *wrap) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  const SoftTimer *timer = Lookup(s, handle);
  if (timer == nullptr) {
    return kFbBadTimerHandle;
  }
  if (value != nullptr) {
    *value = timer->value;
  }
  if (wrap != nullptr) {
    *wrap = timer->wrap;
  }
  return kFbDone;
}

FbError FbTimerSet(std::uint16_t handle, std::uint32_t value) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  SoftTimer *timer = Lookup(s, handle);
  if (timer == nullptr) {
    return kFbBadTimerHandle;
  }
  timer->value = value;
  return kFbDone;
}

FbError FbTimerDelete(std::uint16_t handle) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  SoftTimer *timer = Lookup(s, handle);
  if (timer == nullptr) {
    return kFbBadTimerHandle;
  }
  *timer = SoftTimer{};
  // Create takes the lowest free slot, so a deleted handle can soon name a different timer.
  --s->timerCount;
  return kFbDone;
}

FbError FbTimerControl(std::uint16_t handle, std::uint16_t commandBits) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return kFbNoSystem;
  }
  FbCriticalScope critical;
  SoftTimer *timer = Lookup(s, handle);
  if (timer == nullptr) {
    return kFbBadTimerHandle;
  }
  // Unknown bits reject the whole command before any known bit has acted. The rest combine in a
  // fixed order: 0x5 zeroes the value and then starts the timer.
  if (commandBits & ~0x000Fu) {
    return kFbBadTimerCommand;
  }
  if (commandBits & kFbTimerZero) {
    timer->value = 0;
  }
  if (commandBits & kFbTimerClearWrap) {
    timer->wrap = 0;
  }
  if (commandBits & kFbTimerStart) {
    timer->running = 1;
  }
  // After start, so that both bits leave the timer stopped.
  if (commandBits & kFbTimerStop) {
    timer->running = 0;
  }
  return kFbDone;
}

// A wrap shows as the value moving against its direction. With step 5, a down timer at 3 becomes
// 0xFFFFFFFE, which is larger than before, so wrap is set; it stays set until it is cleared by
// command or the slot is reset.
void FbTimersTick(FbSystem *system) {
  for (SoftTimer &timer : system->timers) {
    if (!timer.used || !timer.running) {
      continue;
    }
    const std::uint32_t before = timer.value;
    if (timer.direction) {
      timer.value = before - timer.step;
      if (timer.value > before) {
        timer.wrap = 1;
      }
    } else {
      timer.value = before + timer.step;
      if (timer.value < before) {
        timer.wrap = 1;
      }
    }
  }
}
