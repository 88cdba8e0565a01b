#pragma once
// The common ground of every kernel object a thread can wait on (events,
// mutexes, semaphores, timers, threads). Their state is guarded by one kernel
// lock, which keeps waits on several objects exact.
//
// A wait takes no heap memory: the waiter and its places in the objects'
// queues live in the waiting thread's frame, sized for MAXIMUM_WAIT_OBJECTS.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/kernel/clock.h"
#include "host/kernel/handles.h"
#include "host/kernel/sync.h"

namespace host {

std::mutex &KernelLock();

class Waitable;
struct Waiter;

// A waiter's place in the queue of one object it waits on.
struct WaitLink {
  Waiter *waiter = nullptr;
  WaitLink *prev = nullptr;
  WaitLink *next = nullptr;
};

// The threads waiting on one object, first come first served.
class WaitQueue {
public:
  void PushBack(WaitLink &link);
  void Remove(WaitLink &link);
  WaitLink *First() const { return head_; }

private:
  WaitLink *head_ = nullptr;
  WaitLink *tail_ = nullptr;
};

// One thread in one wait call.
struct Waiter {
  DWORD thread = 0;
  bool waitAll = false;
  DWORD count = 0;
  Waitable *objects[MAXIMUM_WAIT_OBJECTS];
  WaitLink links[MAXIMUM_WAIT_OBJECTS]; // links[i] queues this waiter on objects[i]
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

  WaitQueue waiters;
  std::string debugName;
};

// The wait of WaitForSingleObject and WaitForMultipleObjects on count
// (1 to MAXIMUM_WAIT_OBJECTS) objects.
DWORD WaitOn(Waitable *const *objects, DWORD count, bool waitAll, DWORD milliseconds);

} // namespace host
