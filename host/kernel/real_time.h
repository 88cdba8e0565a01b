#pragma once
// Real-time scheduling for the interrupt thread, which delivers ticks and
// interrupts: the panel's kernel runs them ahead of every thread, so here
// they wait neither for the process's busy threads (the PLC loop never
// sleeps) nor for other programs on the machine.
//
// It is bounded: a thread under real-time scheduling that runs for
// kRealTimeRunLimitMs without once waiting (a tick task caught in a loop)
// gets the host kernel's real-time limit signal (RLIMIT_RTTIME, SIGXCPU),
// goes on at ordinary priority and says so on the console. Where the process
// may not raise a thread's priority, or the signal is taken already, the
// thread simply stays ordinary. Threads and programs it starts do not
// inherit real-time scheduling.

#include <sys/types.h>

namespace host {

// The lowest real-time priority: ahead of every ordinary thread, behind the
// host kernel's own interrupt threads.
constexpr int kRealTimePriority = 1;
constexpr unsigned kRealTimeRunLimitMs = 200;

// Puts the calling thread under real-time scheduling, bounded as above.
// One thread per process (the interrupt thread); false, with the thread
// left as it was, where the host does not allow it.
bool RealTimeEnter();

// Whether the thread that entered real time is still under it (false once
// the limit ended it, and where it was never allowed).
bool RealTimeActive();

} // namespace host
