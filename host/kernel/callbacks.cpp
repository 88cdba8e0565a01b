// The chains of kernel event callbacks (tick, keyboard, exit, pointer).
#include <algorithm>
#include <atomic>
#include <condition_variable>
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
  bool removed = false;
  std::vector<std::thread::id> runners; // threads inside the callback now
};

struct Chains {
  std::mutex lock;
  std::condition_variable returned; // a runner left a callback
  std::vector<std::shared_ptr<Callback>> callbacks;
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
// ETS_CB_PASS_ON ends it. A callback removed meanwhile is skipped.
int RunChain(unsigned type, void *record, bool stopUnlessPassedOn) {
  Chains &c = TheChains();
  std::thread::id self = std::this_thread::get_id();
  std::vector<std::shared_ptr<Callback>> chain;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto &cb : c.callbacks)
      if (cb->type == type)
        chain.push_back(cb);
  }
  for (auto &cb : chain) {
    unsigned long parameter;
    {
      std::lock_guard<std::mutex> guard(c.lock);
      if (cb->removed)
        continue;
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
  return ETS_CB_PASS_ON;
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
    c.callbacks.push_back(
        std::make_shared<host::Callback>(host::Callback{type, callback, parameter, false, {}}));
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
  removed->removed = true;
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
