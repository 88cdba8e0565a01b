#pragma once
// The one clock of the host layer. Every time the kernel hands out (tick
// counts, Sleep, timed waits, waitable timers, the tick service, bus trace
// time stamps) is read from here.
//
// The clock runs in real time, or in manual time for deterministic tests:
// then it stands still until a test advances it, and advancing runs every tick
// callback, timer and timed wait that falls due, in time order. Manual time is
// chosen by the machine description ([Clock] Mode=manual) or by
// ClockSetManual; choose it before any thread waits on the clock.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "host/kernel/win_types.h"

namespace host {

// A deadline that never comes.
constexpr std::uint64_t kClockNever = UINT64_MAX;

// Milliseconds since the clock started (0 at the first use in a process).
std::uint64_t ClockNowMs();

// Wall-clock time in milliseconds since 1970, moving with ClockNowMs (in manual
// time it stands still with the clock).
std::int64_t ClockWallMs();

// Switches between real time (false) and manual time (true). The reading
// continues from where it is, so time never jumps at the switch.
void ClockSetManual(bool manual);
bool ClockIsManual();

// Manual time only: moves the clock forward by ms. On the way, at each due
// point in order: the tick callbacks of that millisecond run (on the interrupt
// thread, unless the interrupt lock is held elsewhere, which holds them off
// until its release), then the timed waits and timers due at that moment wake,
// and ClockAdvance waits until each woken thread has left its wait. Does
// nothing in real time.
void ClockAdvance(std::uint64_t ms);

// Manual time: the calling thread (a device model's own, which moves its
// device with the clock) is waited for after each wake until it waits again,
// however long its step takes, so that time never moves on without it.
void ClockSetPatient();

// Manual time: how many threads are in a timed wait now (tests wait for the
// thread under test to be blocked before they advance the clock).
std::size_t ClockWaiters();
// Whether that thread is in a wait of the clock now (timed or not).
bool ClockThreadWaiting(std::thread::id thread);
// The earliest deadline of a timed wait (kClockNever without one): a test
// that only looks between wakes may advance straight to it.
std::uint64_t ClockNextDeadline();

// Waits on cv, with lock held on the mutex that guards pred, until pred() holds
// or the clock reaches deadlineMs (kClockNever: no deadline). Returns pred().
// Works in both clock modes; every timed wait of the host layer goes through it.
bool ClockWaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                    std::uint64_t deadlineMs, const std::function<bool()> &pred);

} // namespace host

extern "C" {
// Milliseconds of the kernel's tick count (wraps after 49.7 days).
DWORD GetTickCount(void);
// The kernel's 64-bit tick count, one tick per millisecond.
unsigned long long EtsGetTickCount(void);
// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
void Sleep(DWORD ms);
}
