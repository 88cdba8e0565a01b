#pragma once
// The kernel tick callbacks of the framework and its scheduler. Time base 2
// runs on every tick and time base 1 on every 20th, both in interrupt
// context; time base 0 runs in the loop thread (fb_loop.h).

#include <cstdint>

struct FbSystem;

constexpr int kFbSlowTickTicks = 20;

// Every tick, in interrupt context: counts the tick, moves the soft timers,
// runs time base 2 and the high-priority tick task, blinks status bit 0.
int FbTickCallback();
// Every tick; on every 20th runs the low-priority tick task and time base 1
// and blinks status bit 1.
int FbSlowTickCallback();
// Runs the due instances of one time base (only while the run flag is set).
void FbScheduler(std::uint16_t timeBase, FbSystem *system);
// Puts the callbacks' own state (slow-tick count, blink accumulators) back
// to its start; a new system starts counting from there.
void FbTickReset();
