// The chains of kernel event callbacks (tick, keyboard, exit, pointer).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/kernel/kernel_internal.h"
#include "host/kernel/ticks.h"

namespace host {
namespace {

struct Callback {
  unsigned type;
  EtsCallbackFunction function;
  unsigned long parameter;
  std::uint64_t order;                  // of its registration, rising along the registry
  std::vector<std::thread::id> runners; // threads inside the callback now
};

struct Chains {
  std::mutex lock;
  std::condition_variable returned;                 // a runner left a callback
  std::vector<std::shared_ptr<Callback>> callbacks; // in registration order
  std::uint64_t registrations = 0;
  std::atomic<int> tickCallbacks{0};
  std::atomic<DWORD> timerPeriod{1};
  std::atomic<DWORD> timeSlice{1};
};

Chains &TheChains() {
  static Chains *chains = new Chains; // called from threads until exit
  return *chains;
}

bool KnownType(unsigned type) {
  switch (type) {
  case ETS_CB_TICK:
  case ETS_CB_KEYBOARD:
  case ETS_CB_EXIT:
  case ETS_CB_POINTER_MOVE:
  case ETS_CB_POINTER_BUTTONS:
    return true;
  default:
    return false;
  }
}

// Runs the chain of one type; with stopUnlessPassedOn a result other than
// ETS_CB_PASS_ON ends it. The chain is the callbacks registered when it
// starts, less those removed meanwhile. The tick chain runs every
// millisecond, so the walk takes no heap memory: it finds each next callback
// in the registry by its registration order. Callbacks come in several
// shapes and are all called as (record, parameter) under cdecl (ticks.h), so
// clang's check of the called function's type stays off here.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
int RunChain(unsigned type, void *record, bool stopUnlessPassedOn) {
  Chains &c = TheChains();
  std::thread::id self = std::this_thread::get_id();
  std::uint64_t last;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    last = c.registrations;
  }
  std::shared_ptr<Callback> cb;
  for (std::uint64_t after = 0;;) {
    unsigned long parameter;
    {
      std::lock_guard<std::mutex> guard(c.lock);
      auto it = std::upper_bound(
          c.callbacks.begin(), c.callbacks.end(), after,
          [](std::uint64_t order, const std::shared_ptr<Callback> &x) { return order < x->order; });
      it = std::find_if(it, c.callbacks.end(), [&](const auto &x) { return x->type == type; });
      if (it == c.callbacks.end() || (*it)->order > last)
        return ETS_CB_PASS_ON;
      cb = *it;
      after = cb->order;
      cb->runners.push_back(self);
      parameter = cb->parameter;
    }
    int result = cb->function(record, parameter);
    {
      std::lock_guard<std::mutex> guard(c.lock);
      cb->runners.erase(std::find(cb->runners.begin(), cb->runners.end(), self));
    }
    c.returned.notify_all();
    if (stopUnlessPassedOn && result != ETS_CB_PASS_ON)
      return result;
  }
}

} // namespace

void TickChainRun() {
  RunChain(ETS_CB_TICK, nullptr, false);
}

bool TickChainEmpty() {
  return TheChains().tickCallbacks.load() == 0;
}

int RaiseEvent(WORD type, void *record) {
  return RunChain(type, record, type != ETS_CB_EXIT && type != ETS_CB_TICK);
}

int RaisePointerEvent(void *record) {
  if (!record)
    return 0;
  std::uint16_t type;
  std::memcpy(&type, record, sizeof type);
  if (type != ETS_CB_POINTER_MOVE && type != ETS_CB_POINTER_BUTTONS)
    return 0;
  return RaiseEvent(type, record);
}

void RunExitCallbacks(DWORD exitCode) {
  EtsExitRecord record{0, exitCode};
  RaiseEvent(ETS_CB_EXIT, &record);
}

std::size_t CallbackCount(unsigned type) {
  Chains &c = TheChains();
  std::lock_guard<std::mutex> guard(c.lock);
  return static_cast<std::size_t>(std::count_if(c.callbacks.begin(), c.callbacks.end(),
                                                [&](const auto &cb) { return cb->type == type; }));
}

DWORD TimerPeriod() {
  return TheChains().timerPeriod.load();
}

DWORD TimeSlice() {
  return TheChains().timeSlice.load();
}

} // namespace host

extern "C" int EtsRegisterCallback(unsigned type, EtsCallbackFunction callback,
                                   unsigned long parameter, int enable) {
  host::Chains &c = host::TheChains();
  if (!host::KnownType(type) || !callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::unique_lock<std::mutex> guard(c.lock);
  auto it = std::find_if(c.callbacks.begin(), c.callbacks.end(), [&](const auto &cb) {
    return cb->type == type && cb->function == callback;
  });
  if (enable) {
    if (it != c.callbacks.end()) {
      (*it)->parameter = parameter;
      return 1;
    }
    c.callbacks.push_back(std::make_shared<host::Callback>(
        host::Callback{type, callback, parameter, ++c.registrations, {}}));
    if (type == ETS_CB_TICK && c.tickCallbacks++ == 0) {
      guard.unlock();
      host::TickServiceRestart();
    }
    return 1;
  }
  if (it == c.callbacks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::shared_ptr<host::Callback> removed = *it;
  c.callbacks.erase(it);
  if (type == ETS_CB_TICK)
    --c.tickCallbacks;
  // A callback that unregisters itself does not wait for its own return.
  std::thread::id self = std::this_thread::get_id();
  c.returned.wait(guard, [&] {
    return std::all_of(removed->runners.begin(), removed->runners.end(),
                       [&](std::thread::id t) { return t == self; });
  });
  return 1;
}

extern "C" void EtsCallExitHandlers(void *record) {
  host::RaiseEvent(ETS_CB_EXIT, record);
}

extern "C" DWORD EtsSetTimerPeriod(DWORD milliseconds) {
  return host::TheChains().timerPeriod.exchange(milliseconds);
}

extern "C" DWORD EtsSetTimeSlice(DWORD ticks) {
  return host::TheChains().timeSlice.exchange(ticks);
}
