// Waiting on kernel objects. The PLC threads wait thousands of times a
// second, so a wait takes no heap memory: everything it needs lies in the
// waiting thread's frame.
#include <algorithm>
#include <memory>

#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/waitable.h"

namespace host {
namespace {

bool TrySatisfy(Waiter &w) {
  if (w.waitAll) {
    for (DWORD i = 0; i < w.count; ++i)
      if (!w.objects[i]->Signalled(w.thread))
        return false;
    for (DWORD i = 0; i < w.count; ++i)
      w.objects[i]->Take(w.thread);
    w.satisfied = 0;
    return true;
  }
  for (DWORD i = 0; i < w.count; ++i)
    if (w.objects[i]->Signalled(w.thread)) {
      w.objects[i]->Take(w.thread);
      w.satisfied = static_cast<int>(i);
      return true;
    }
  return false;
}

void Attach(Waiter &w) {
  for (DWORD i = 0; i < w.count; ++i) {
    w.links[i].waiter = &w;
    w.objects[i]->waiters.PushBack(w.links[i]);
  }
}

void Detach(Waiter &w) {
  for (DWORD i = 0; i < w.count; ++i)
    w.objects[i]->waiters.Remove(w.links[i]);
}

} // namespace

void WaitQueue::PushBack(WaitLink &link) {
  link.next = nullptr;
  link.prev = tail_;
  if (tail_)
    tail_->next = &link;
  else
    head_ = &link;
  tail_ = &link;
}

void WaitQueue::Remove(WaitLink &link) {
  (link.prev ? link.prev->next : head_) = link.next;
  (link.next ? link.next->prev : tail_) = link.prev;
  link.prev = link.next = nullptr;
}

std::mutex &KernelLock() {
  static std::mutex *lock = new std::mutex; // used by threads until exit
  return *lock;
}

void Waitable::Changed() {
  // A satisfied waiter leaves every queue it is in, this one included, so the
  // walk starts again from the front after each.
  for (bool progress = true; progress;) {
    progress = false;
    for (WaitLink *link = waiters.First(); link; link = link->next) {
      Waiter &w = *link->waiter;
      if (TrySatisfy(w)) {
        Detach(w);
        w.cv.notify_one();
        progress = true;
        break;
      }
    }
  }
}

void Waitable::Rearm() {
  for (WaitLink *link = waiters.First(); link; link = link->next) {
    link->waiter->rearm = true;
    link->waiter->cv.notify_one();
  }
}

DWORD WaitOn(Waitable *const *objects, DWORD count, bool waitAll, DWORD milliseconds) {
  std::unique_lock<std::mutex> lock(KernelLock());
  Waiter w;
  w.thread = GetCurrentThreadId();
  w.waitAll = waitAll;
  w.count = count;
  std::copy(objects, objects + count, w.objects);
  if (TrySatisfy(w))
    return WAIT_OBJECT_0 + static_cast<DWORD>(w.satisfied);
  if (milliseconds == 0)
    return WAIT_TIMEOUT;
  std::uint64_t deadline = milliseconds == INFINITE ? kClockNever : ClockNowMs() + milliseconds;
  Attach(w);
  for (;;) {
    std::uint64_t wake = deadline;
    for (DWORD i = 0; i < w.count; ++i)
      wake = std::min(wake, w.objects[i]->WakeTime());
    w.rearm = false;
    ClockWaitUntil(lock, w.cv, wake, [&] { return w.satisfied >= 0 || w.rearm; });
    if (w.satisfied >= 0)
      break;
    // Objects that fell due by time alone hand out their signal now.
    std::uint64_t now = ClockNowMs();
    for (DWORD i = 0; i < w.count; ++i)
      if (w.objects[i]->WakeTime() <= now || w.objects[i]->Signalled(w.thread))
        w.objects[i]->Changed();
    if (w.satisfied >= 0)
      break;
    if (ClockNowMs() >= deadline) {
      Detach(w);
      return WAIT_TIMEOUT;
    }
  }
  return WAIT_OBJECT_0 + static_cast<DWORD>(w.satisfied);
}

} // namespace host

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                        DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The handles may be closed while the wait goes on; the objects stay.
  std::shared_ptr<host::Waitable> keep[MAXIMUM_WAIT_OBJECTS];
  host::Waitable *objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    keep[i] = host::HandleLookupAs<host::Waitable>(handles[i]);
    if (!keep[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects[i] = keep[i].get();
    // Taking one object twice in one step is not defined.
    if (waitAll && std::find(objects, objects + i, objects[i]) != objects + i) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  return host::WaitOn(objects, count, waitAll != FALSE, milliseconds);
}

extern "C" DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}
