#pragma once
// Twelve soft timers that the per-tick callback moves by the tick period.

#include <cstdint>

#include "plclink/kernel/fb_error.h"

struct FbSystem;

constexpr int kFbTimers = 12;

struct SoftTimer {
  std::uint16_t used;
  std::uint16_t running;
  std::uint16_t direction; // non-zero counts down
  std::uint16_t wrap;      // set when the value passed zero
  std::uint16_t step;      // the tick period when created
  std::uint16_t reserved;
  std::uint32_t value;
};

// FbTimerControl command bits.
enum : std::uint16_t {
  kFbTimerStart = 0x1,
  kFbTimerStop = 0x2,
  kFbTimerZero = 0x4,
  kFbTimerClearWrap = 0x8,
};

FbError FbTimerCreate(std::uint16_t direction, std::uint16_t *handle);
FbError FbTimerGet(std::uint16_t handle, std::uint32_t *value, std::uint16_t *wrap);
FbError FbTimerSet(std::uint16_t handle, std::uint32_t value);
FbError FbTimerDelete(std::uint16_t handle);
FbError FbTimerControl(std::uint16_t handle, std::uint16_t commandBits);

// Runs on every tick, in interrupt context.
void FbTimersTick(FbSystem *system);
