// Waiting on kernel objects.
#include <algorithm>
#include <memory>

#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/waitable.h"

namespace host {
namespace {

bool TrySatisfy(Waiter &w) {
  if (w.waitAll) {
    for (Waitable *o : w.objects)
      if (!o->Signalled(w.thread))
        return false;
    for (Waitable *o : w.objects)
      o->Take(w.thread);
    w.satisfied = 0;
    return true;
  }
  for (std::size_t i = 0; i < w.objects.size(); ++i)
    if (w.objects[i]->Signalled(w.thread)) {
      w.objects[i]->Take(w.thread);
      w.satisfied = static_cast<int>(i);
      return true;
    }
  return false;
}

void Detach(Waiter &w) {
  for (Waitable *o : w.objects)
    o->waiters.remove(&w);
}

} // namespace

std::mutex &KernelLock() {
  static std::mutex *lock = new std::mutex; // used by threads until exit
  return *lock;
}

void Waitable::Changed() {
  for (bool progress = true; progress;) {
    progress = false;
    for (Waiter *w : waiters)
      if (TrySatisfy(*w)) {
        Detach(*w);
        w->cv.notify_one();
        progress = true;
        break;
      }
  }
}

void Waitable::Rearm() {
  for (Waiter *w : waiters) {
    w->rearm = true;
    w->cv.notify_one();
  }
}

DWORD WaitOn(std::vector<Waitable *> objects, bool waitAll, DWORD milliseconds) {
  std::unique_lock<std::mutex> lock(KernelLock());
  Waiter w;
  w.thread = GetCurrentThreadId();
  w.waitAll = waitAll;
  w.objects = std::move(objects);
  if (TrySatisfy(w))
    return WAIT_OBJECT_0 + static_cast<DWORD>(w.satisfied);
  if (milliseconds == 0)
    return WAIT_TIMEOUT;
  std::uint64_t deadline = milliseconds == INFINITE ? kClockNever : ClockNowMs() + milliseconds;
  for (Waitable *o : w.objects)
    o->waiters.push_back(&w);
  for (;;) {
    std::uint64_t wake = deadline;
    for (Waitable *o : w.objects)
      wake = std::min(wake, o->WakeTime());
    w.rearm = false;
    ClockWaitUntil(lock, w.cv, wake, [&] { return w.satisfied >= 0 || w.rearm; });
    if (w.satisfied >= 0)
      break;
    // Objects that fell due by time alone hand out their signal now.
    std::uint64_t now = ClockNowMs();
    for (Waitable *o : w.objects)
      if (o->WakeTime() <= now || o->Signalled(w.thread))
        o->Changed();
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
  std::vector<std::shared_ptr<host::Waitable>> keep;
  std::vector<host::Waitable *> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = host::HandleLookupAs<host::Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Taking one object twice in one step is not defined.
    if (waitAll && std::find(objects.begin(), objects.end(), object.get()) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(object.get());
    keep.push_back(std::move(object));
  }
  return host::WaitOn(std::move(objects), waitAll != FALSE, milliseconds);
}

extern "C" DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}
