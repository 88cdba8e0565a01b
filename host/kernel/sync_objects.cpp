// Events, mutexes, semaphores and waitable timers.
#include <map>
#include <memory>

#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "host/kernel/waitable.h"

namespace host {
namespace {

// Take clears only an auto-reset event, so one satisfied wait uses it up; a manual-reset event
// stays signalled until it is reset.
class Event : public Waitable {
public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  bool Signalled(DWORD) override { return signalled_; }
  void Take(DWORD) override {
    if (!manualReset_)
      signalled_ = false;
  }
  void Set(bool signalled) {
    signalled_ = signalled;
    // Only a change to signalled can satisfy a wait, so a reset reports nothing.
    if (signalled)
      Changed();
  }

private:
  bool manualReset_;
  bool signalled_;
};

// Owner 0 means free. The owner also sees the mutex as signalled, so it can take it again without
// blocking, and recursion_ counts the releases it owes.
class Mutex : public Waitable {
public:
  bool Signalled(DWORD thread) override { return owner_ == 0 || owner_ == thread; }
  void Take(DWORD thread) override {
    owner_ = thread;
    ++recursion_;
  }
  bool Release(DWORD thread) {
    if (owner_ != thread || recursion_ == 0)
      return false;
    // After two takes the first release leaves recursion_ at 1 and the owner in place; the second
    // frees the mutex and reports the change.
    if (--recursion_ == 0) {
      owner_ = 0;
      Changed();
    }
    return true;
  }

private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
};

// Keeps count_ between 0 and maximum_: CreateSemaphoreA checks the starting values, Release guards
// the upper end, and Take relies on Signalled having been true.
class Semaphore : public Waitable {
public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool Signalled(DWORD) override { return count_ > 0; }
  void Take(DWORD) override { --count_; }
  DWORD Release(LONG n, LONG *previous) {
    if (n <= 0)
      return ERROR_INVALID_PARAMETER;
    // Within those bounds the subtraction cannot overflow, while count_ + n could. With count_ 3
    // and maximum_ 5, n = 3 exceeds the 2 free places, and *previous is left unwritten too.
    if (n > maximum_ - count_)
      return ERROR_TOO_MANY_POSTS;
    if (previous)
      *previous = count_;
    count_ += n;
    Changed();
    return ERROR_SUCCESS;
  }

private:
  LONG count_;
  LONG maximum_;
};

// The timer's state is brought up to the clock whenever it is looked at.
class Timer : public Waitable {
public:
  explicit Timer(bool manualReset) : manualReset_(manualReset) {}
  bool Signalled(DWORD) override {
    Update();
    return pending_ > 0;
  }
  void Take(DWORD) override {
    if (!manualReset_)
      --pending_;
  }
  std::uint64_t WakeTime() override {
    Update();
    // A signalled timer needs no wake-up, and a cancelled or spent one has none to come.
    return active_ && pending_ == 0 ? due_ : kClockNever;
  }
  void Set(std::uint64_t due, std::uint64_t period) {
    due_ = due;
    period_ = period;
    // Expiries of the earlier setting are dropped, so setting the timer again makes it unsignalled
    // until the new due time.
    pending_ = 0;
    active_ = true;
    Rearm();
    Changed();
  }
  // Keeps pending_, so an expiry that Update has already counted stays signalled.
  void Cancel() {
    active_ = false;
    Rearm();
  }

private:
  void Update() {
    std::uint64_t now = ClockNowMs();
    if (!active_ || now < due_)
      return;
    // Counts the due times up to now. With due_ 100, period_ 10 and now 125 that is 25 / 10 + 1 =
    // 3 (100, 110, 120), and due_ moves on to 130, so a late look does not shift the beat. A
    // one-shot timer counts 1 and goes inactive.
    std::uint64_t periods = period_ ? (now - due_) / period_ + 1 : 1;
    // Real time merges periods that pass while the timer is signalled; manual
    // time counts each one, so that tests see one wake-up per period.
    pending_ = ClockIsManual() ? pending_ + periods : 1;
    if (period_)
      due_ += periods * period_;
    else
      active_ = false;
  }

  bool manualReset_;
  bool active_ = false;
  std::uint64_t due_ = 0;
  std::uint64_t period_ = 0;
  // Expiries not yet taken; above 0 means signalled.
  std::uint64_t pending_ = 0;
};

// The weak pointers let an object die with its last owner although its name is still listed;
// CreateNamed then finds an expired entry and replaces it. The map is never deleted, so it
// outlasts static destruction.
std::map<std::string, std::weak_ptr<Waitable>> &Names() {
  static auto *names = new std::map<std::string, std::weak_ptr<Waitable>>; // under KernelLock
  return *names;
}

// Creates an object, or opens the one of that name; *made tells which.
template <class T, class Make> HANDLE CreateNamed(LPCSTR name, Make make, bool *made = nullptr) {
  std::shared_ptr<Waitable> object;
  bool fresh = true;
  {
    // Search and entry share one lock, so two threads creating the same name get the same object.
    // make runs under it as well and must not take KernelLock, which is not recursive.
    std::lock_guard<std::mutex> lock(KernelLock());
    if (name && *name) {
      auto it = Names().find(name);
      if (it != Names().end())
        object = it->second.lock();
      // Names are shared by all the types here, so a name held by, say, an event cannot be opened
      // as a mutex.
      if (object && !std::dynamic_pointer_cast<T>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
    }
    fresh = !object;
    if (fresh) {
      object = make();
      if (name && *name) {
        object->debugName = name;
        Names()[name] = object;
      }
    }
  }
  if (made)
    *made = fresh;
  // Until the handle exists, the local pointer keeps the object alive; the name entry alone would
  // not.
  HANDLE handle = HandleInsert(object);
  SetLastError(fresh ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

// The returned pointer keeps the object alive even if another thread closes the handle before the
// caller is done.
template <class T> std::shared_ptr<T> Lookup(HANDLE handle) {
  auto object = HandleLookupAs<T>(handle);
  if (!object)
    SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

} // namespace
} // namespace host

using host::KernelLock;

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                               LPCSTR name) {
  return host::CreateNamed<host::Event>(
      name, [&] { return std::make_shared<host::Event>(manualReset, initialState); });
}

static BOOL SetEventState(HANDLE handle, bool signalled) {
  auto event = host::Lookup<host::Event>(handle);
  if (!event)
    return FALSE;
  std::lock_guard<std::mutex> lock(KernelLock());
  event->Set(signalled);
  return TRUE;
}

extern "C" BOOL SetEvent(HANDLE event) {
  return SetEventState(event, true);
}

extern "C" BOOL ResetEvent(HANDLE event) {
  return SetEventState(event, false);
}

extern "C" HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  bool made = false;
  std::shared_ptr<host::Mutex> mutex;
  HANDLE handle = host::CreateNamed<host::Mutex>(
      name,
      [&] {
        // make is called only for a new object, so this pointer stays null when an existing mutex
        // is opened; the test of made below guards its use, and initialOwner then has no effect.
        mutex = std::make_shared<host::Mutex>();
        return mutex;
      },
      &made);
  if (handle && made && initialOwner) {
    std::lock_guard<std::mutex> lock(KernelLock());
    mutex->Take(GetCurrentThreadId());
  }
  return handle;
}

extern "C" BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = host::Lookup<host::Mutex>(handle);
  if (!mutex)
    return FALSE;
  std::lock_guard<std::mutex> lock(KernelLock());
  if (!mutex->Release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

extern "C" HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount,
                                   LPCSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return host::CreateNamed<host::Semaphore>(
      name, [&] { return std::make_shared<host::Semaphore>(initialCount, maximumCount); });
}

extern "C" BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
  auto semaphore = host::Lookup<host::Semaphore>(handle);
  if (!semaphore)
    return FALSE;
  std::lock_guard<std::mutex> lock(KernelLock());
  DWORD error = semaphore->Release(releaseCount, previousCount);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

extern "C" HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCSTR name) {
  return host::CreateNamed<host::Timer>(name,
                                        [&] { return std::make_shared<host::Timer>(manualReset); });
}

extern "C" BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER *dueTime, LONG period,
                                 PTIMERAPCROUTINE completion, LPVOID, BOOL) {
  if (completion) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!dueTime || period < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto timer = host::Lookup<host::Timer>(handle);
  if (!timer)
    return FALSE;
  std::uint64_t now = host::ClockNowMs();
  std::uint64_t due = now;
  if (dueTime->QuadPart < 0) {
    // Relative, in 100 ns units: rounded up to whole milliseconds.
    std::uint64_t ticks = static_cast<std::uint64_t>(-(dueTime->QuadPart + 1)) + 1;
    // 15000 ticks (1.5 ms) give 24999 / 10000 = 2 ms. Adding 1 before the negation above keeps the
    // most negative value from overflowing.
    due = now + (ticks + 9999) / 10000;
  } else {
    // Absolute FILETIME: 100 ns units since 1601.
    constexpr std::int64_t kUnixEpochMs = 11644473600000;
    std::int64_t unixMs = dueTime->QuadPart / 10000 - kUnixEpochMs;
    // The wall clock only gives the distance, which is then added to the kernel clock that Timer
    // compares with: a target 2000 ms ahead becomes now + 2000. A past time leaves due at now,
    // which Update treats as expired.
    std::int64_t ahead = unixMs - host::ClockWallMs();
    if (ahead > 0)
      due = now + static_cast<std::uint64_t>(ahead);
  }
  std::lock_guard<std::mutex> lock(KernelLock());
  timer->Set(due, static_cast<std::uint64_t>(period));
  return TRUE;
}

extern "C" BOOL CancelWaitableTimer(HANDLE handle) {
  auto timer = host::Lookup<host::Timer>(handle);
  if (!timer)
    return FALSE;
  std::lock_guard<std::mutex> lock(KernelLock());
  timer->Cancel();
  return TRUE;
}
