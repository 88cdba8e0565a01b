#pragma once
// The common ground of every kernel object a thread can wait on (events,
// mutexes, semaphores, timers, threads). Their state is guarded by one kernel
// lock, which keeps waits on several objects exact.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/handles.h"

namespace host {

std::mutex &KernelLock();

class Waitable;

// One thread in one wait call.
struct Waiter {
  DWORD thread;
  bool waitAll;
  std::vector<Waitable *> objects;
  std::condition_variable cv;
  int satisfied = -1; // index of the object that satisfied a wait-any; 0 for wait-all
  bool rearm = false; // an object's wake-up time changed
};

class Waitable : public KernelObject {
public:
  // All with the kernel lock held.
  virtual bool Signalled(DWORD thread) = 0;
  // Takes the signal for a thread whose wait it satisfies.
  virtual void Take(DWORD thread) { (void)thread; }
  // When the object may become signalled by time alone (timers).
  virtual std::uint64_t WakeTime() { return kClockNever; }

  // After a change towards signalled: satisfies waiting threads, first come
  // first served.
  void Changed();
  // Makes the waiters recompute their wake-up time.
  void Rearm();

  std::list<Waiter *> waiters;
  std::string debugName;
};

// The wait of WaitForSingleObject and WaitForMultipleObjects.
DWORD WaitOn(std::vector<Waitable *> objects, bool waitAll, DWORD milliseconds);

} // namespace host
