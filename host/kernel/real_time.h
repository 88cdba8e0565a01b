#pragma once
// Real-time scheduling for the interrupt thread, which delivers ticks and
// interrupts: the panel's kernel runs them ahead of every thread, so here
// they wait neither for the process's busy threads (the PLC loop never
// sleeps) nor for other programs on the machine.
//
// It is bounded by a watchdog thread at ordinary priority: once the
// interrupt thread has spent kRealTimeRunLimit of processor time without
// waiting for work (a tick task caught in a loop), it goes on at ordinary
// priority and the console says so. The limit lies above the longest
// busy wait the panel itself makes in interrupt context (the 2 to 3 s a
// memory-window CAN board is given to settle). Where the process may not
// raise a thread's priority, the thread simply stays ordinary. Threads and
// programs it starts do not inherit real-time scheduling.

#include <chrono>

namespace host {

// The lowest real-time priority: ahead of every ordinary thread, behind the
// host kernel's own interrupt threads.
constexpr int kRealTimePriority = 1;
constexpr std::chrono::milliseconds kRealTimeRunLimit{5000};

// Puts the calling thread under real-time scheduling and starts its
// watchdog. One thread per process (the interrupt thread); false, with the
// thread left as it was, where the host does not allow it.
bool RealTimeEnter();

// The real-time thread is about to wait for work: what it ran since its
// last wait does not count towards the limit.
void RealTimeWaits();

// Whether the thread that entered real time is still under it (false once
// the watchdog ended it, and where it was never allowed).
bool RealTimeActive();

// For tests: another limit from now on.
void RealTimeSetRunLimit(std::chrono::milliseconds limit);

} // namespace host
