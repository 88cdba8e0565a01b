#pragma once
// Seams between the parts of the kernel core (clock, tick service, interrupt
// thread). Not for system code.

#include <chrono>
#include <cstdint>

namespace host {

// The steady-clock moment at which the real-time clock reads ms.
std::chrono::steady_clock::time_point ClockRealTimePoint(std::uint64_t ms);

// Whether a tick would run anything now (tick callbacks registered and line 0
// unmasked); in manual time the clock steps millisecond by millisecond then.
bool TickServiceWanted();

// Manual time: the tick of the clock's current millisecond. Runs it on the
// interrupt thread and returns when it has run, or at once when the interrupt
// lock is held (the tick then runs on its release).
void TickServiceManualTick();

// The clock mode or the tick chain changed: the interrupt thread restarts its
// tick accounting from now.
void TickServiceRestart();

// Runs the tick chain once (on the interrupt thread, lock held).
void TickChainRun();
bool TickChainEmpty();

} // namespace host
