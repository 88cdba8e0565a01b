#include "host/kernel/clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <sched.h>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "host/kernel/kernel_internal.h"
#include "host/kernel/machine.h"

namespace host {
namespace {

using Steady = std::chrono::steady_clock;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch())
      .count();
}

// A thread in a timed wait in manual time. The entry lives in the waiter's
// frame; ClockAdvance pins it while it notifies, and the waiter does not leave
// before the pins are gone.
struct Sleeper {
  std::mutex *mutex;
  std::condition_variable *cv;
  std::thread::id thread;
  int pins = 0;
  bool woken = false; // by ClockAdvance, which then waits for the thread's step
};
using SleeperKey = std::pair<std::uint64_t, std::uint64_t>; // deadline, sequence

struct Clock {
  std::atomic<bool> manual{false};
  std::atomic<std::int64_t> realOffset{0}; // real time: now = SteadyMs() + realOffset
  std::atomic<std::uint64_t> manualNow{0}; // manual time: the reading
  std::atomic<std::int64_t> wallAtZero{0}; // wall-clock ms at reading 0
  std::atomic<unsigned> wallMachine{0};    // the description WallStart was read from
  std::mutex lock;                         // guards the sleepers
  std::condition_variable sleepersChanged; // a pin was dropped or a sleeper left
  std::map<SleeperKey, Sleeper> sleepers;
  std::uint64_t sequence = 0;
  std::mutex advancing; // one ClockAdvance at a time
  // Threads that have waited on the clock and still live: whether each is in
  // a wait now. Woken threads get a moment to wait again before time moves on.
  std::map<std::thread::id, bool> waiting;
  // Threads that time waits for until they wait again, however long they take.
  std::map<std::thread::id, bool> patient;
};

// [Clock] WallStart of the machine description, "YYYY-MM-DD HH:MM:SS" in
// UTC, as milliseconds since 1970; false when it is missing or not a time.
bool MachineWallStart(std::int64_t &ms) {
  const std::string text = Machine().Value("Clock", "WallStart");
  std::tm t{};
  char end = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &end) != 6)
    return false;
  if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 ||
      t.tm_min > 59 || t.tm_sec > 60 || t.tm_hour < 0 || t.tm_min < 0 || t.tm_sec < 0)
    return false;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  ms = static_cast<std::int64_t>(timegm(&t)) * 1000;
  return true;
}

Clock &TheClock() {
  // Built on first use and never destroyed: threads read the clock until exit.
  static Clock *clock = [] {
    Clock *c = new Clock;
    c->realOffset = -SteadyMs();
    std::int64_t wall = 0;
    if (!MachineWallStart(wall))
      wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    c->wallAtZero = wall;
    c->wallMachine = MachineGeneration();
    c->manual = strcasecmp(Machine().Value("Clock", "Mode").c_str(), "manual") == 0;
    return c;
  }();
  return *clock;
}

// How long a woken thread may take to wait again (or end) before the clock
// moves on without it; a patient thread gets as long as it needs (a watchdog
// bound keeps a stuck one from stopping the clock for good).
constexpr auto kSettle = std::chrono::milliseconds(50);
constexpr auto kPatientLimit = std::chrono::seconds(10);

void SetWaiting(bool waiting) {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  c.waiting[std::this_thread::get_id()] = waiting;
  c.sleepersChanged.notify_all();
}

// Takes the calling thread out of the clock's view when it ends.
struct Presence {
  Presence() = default;
  Presence(const Presence &) = delete;
  ~Presence() {
    Clock &c = TheClock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.waiting.erase(std::this_thread::get_id());
    c.patient.erase(std::this_thread::get_id());
    c.sleepersChanged.notify_all();
  }
};
thread_local Presence presence;

// Marks the calling thread as waiting for the lifetime of a wait.
struct InWait {
  InWait() {
    (void)&presence;
    SetWaiting(true);
  }
  ~InWait() { SetWaiting(false); }
  InWait(const InWait &) = delete;
};

SleeperKey AddSleeper(std::uint64_t deadline, std::mutex *mutex, std::condition_variable *cv) {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  SleeperKey key{deadline, ++c.sequence};
  // Time may have reached the deadline after the caller looked and before this
  // registration, with that advance's wake already past: such a sleeper counts
  // as woken, or it would wait for an advance that may never come.
  c.sleepers.emplace(
      key, Sleeper{mutex, cv, std::this_thread::get_id(), 0, c.manualNow.load() >= deadline});
  // Waiting and registered in one step: time cannot move past the deadline
  // between the two.
  c.waiting[std::this_thread::get_id()] = true;
  c.sleepersChanged.notify_all();
  return key;
}

// Whether ClockAdvance has woken the sleeper: a timed wait in manual time
// ends only then, so that the clock always waits for the step that follows.
bool SleeperWoken(const SleeperKey &key) {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.sleepers.at(key).woken;
}

void RemoveSleeper(const SleeperKey &key) {
  Clock &c = TheClock();
  std::unique_lock<std::mutex> guard(c.lock);
  c.sleepersChanged.wait(guard, [&] { return c.sleepers.at(key).pins == 0; });
  c.sleepers.erase(key);
  c.waiting[std::this_thread::get_id()] = false;
  c.sleepersChanged.notify_all();
}

// Wakes the sleepers whose deadline is at or before `until` (all of them with
// kClockNever) and waits until each has left its wait, so that time moves on
// only after they have seen it.
void WakeSleepers(std::uint64_t until) {
  Clock &c = TheClock();
  std::vector<std::pair<SleeperKey, Sleeper>> due;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto it = c.sleepers.begin(); it != c.sleepers.end() && it->first.first <= until; ++it) {
      ++it->second.pins;
      it->second.woken = true;
      due.emplace_back(it->first, it->second);
    }
  }
  if (due.empty())
    return;
  for (auto &entry : due) {
    std::lock_guard<std::mutex> guard(*entry.second.mutex);
    entry.second.cv->notify_all();
  }
  std::unique_lock<std::mutex> guard(c.lock);
  for (auto &entry : due)
    --c.sleepers.at(entry.first).pins;
  c.sleepersChanged.notify_all();
  // A woken thread that cannot get going (its mutex held by the caller) must
  // not stop the clock for good.
  bool left = c.sleepersChanged.wait_for(guard, std::chrono::seconds(10), [&] {
    for (auto &entry : due)
      if (c.sleepers.count(entry.first))
        return false;
    return true;
  });
  if (!left) {
    std::fprintf(stderr, "host clock: a woken waiter did not leave its wait in 10 s\n");
    return;
  }
  // Let each woken thread finish its step: wait until it waits again or ends.
  auto settled = [&](bool patientOnly) {
    for (auto &entry : due) {
      auto it = c.waiting.find(entry.second.thread);
      if (it != c.waiting.end() && !it->second &&
          (!patientOnly || c.patient.count(entry.second.thread)))
        return false;
    }
    return true;
  };
  c.sleepersChanged.wait_for(guard, kSettle, [&] { return settled(false); });
  if (!c.sleepersChanged.wait_for(guard, kPatientLimit, [&] { return settled(true); }))
    std::fprintf(stderr, "host clock: a patient waiter did not wait again in 10 s\n");
}

} // namespace

std::chrono::steady_clock::time_point ClockRealTimePoint(std::uint64_t ms) {
  std::int64_t steady = static_cast<std::int64_t>(ms) - TheClock().realOffset.load();
  return Steady::time_point(std::chrono::milliseconds(steady));
}

std::uint64_t ClockNowMs() {
  Clock &c = TheClock();
  if (c.manual.load())
    return c.manualNow.load();
  return static_cast<std::uint64_t>(SteadyMs() + c.realOffset.load());
}

std::int64_t ClockWallMs() {
  Clock &c = TheClock();
  // A description loaded since the last reading sets the wall clock anew.
  const unsigned machine = MachineGeneration();
  std::int64_t wall = 0;
  if (c.wallMachine.exchange(machine) != machine && MachineWallStart(wall))
    c.wallAtZero = wall - static_cast<std::int64_t>(ClockNowMs());
  return c.wallAtZero.load() + static_cast<std::int64_t>(ClockNowMs());
}

bool ClockIsManual() {
  return TheClock().manual.load();
}

void ClockSetManual(bool manual) {
  Clock &c = TheClock();
  {
    std::lock_guard<std::mutex> guard(c.advancing);
    if (c.manual.load() == manual)
      return;
    std::uint64_t now = ClockNowMs();
    if (manual) {
      c.manualNow = now;
      c.manual = true;
    } else {
      c.realOffset = static_cast<std::int64_t>(now) - SteadyMs();
      c.manual = false;
    }
  }
  // Waits begun in manual time go on in real time.
  WakeSleepers(kClockNever);
  TickServiceRestart();
}

void ClockAdvance(std::uint64_t ms) {
  Clock &c = TheClock();
  if (!c.manual.load())
    return;
  std::lock_guard<std::mutex> guard(c.advancing);
  std::uint64_t now = c.manualNow.load();
  std::uint64_t target = ms > kClockNever - now ? kClockNever - 1 : now + ms;
  while (now < target) {
    bool tick = TickServiceWanted();
    std::uint64_t next = tick ? now + 1 : target;
    {
      std::lock_guard<std::mutex> sleepers(c.lock);
      if (!c.sleepers.empty())
        next = std::min(next, std::max(now + 1, c.sleepers.begin()->first.first));
    }
    now = next;
    c.manualNow = now;
    // The tick interrupt comes first; the threads it makes ready run after it.
    if (tick)
      TickServiceManualTick();
    WakeSleepers(now);
  }
}

void ClockSetPatient() {
  (void)&presence;
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  c.patient[std::this_thread::get_id()] = true;
}

std::size_t ClockWaiters() {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.sleepers.size();
}

std::uint64_t ClockNextDeadline() {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.sleepers.empty() ? kClockNever : c.sleepers.begin()->first.first;
}

bool ClockThreadWaiting(std::thread::id thread) {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.waiting.find(thread);
  return it != c.waiting.end() && it->second;
}

bool ClockWaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                    std::uint64_t deadlineMs, const std::function<bool()> &pred) {
  if (pred())
    return true;
  (void)&presence;
  for (;;) {
    if (pred())
      return true;
    if (deadlineMs == kClockNever) {
      InWait inWait;
      cv.wait(lock, pred);
      return true;
    }
    if (ClockNowMs() >= deadlineMs)
      return false;
    if (!ClockIsManual()) {
      // Long deadlines in steps, so that the time point never overflows.
      InWait inWait;
      std::uint64_t step = std::min<std::uint64_t>(deadlineMs, ClockNowMs() + 86400000u);
      cv.wait_until(lock, ClockRealTimePoint(step), pred);
      continue;
    }
    SleeperKey key = AddSleeper(deadlineMs, lock.mutex(), &cv);
    while (!pred() && ClockIsManual() && !SleeperWoken(key))
      cv.wait(lock);
    lock.unlock();
    RemoveSleeper(key);
    lock.lock();
  }
}

} // namespace host

extern "C" DWORD GetTickCount(void) {
  return static_cast<DWORD>(host::ClockNowMs());
}

extern "C" unsigned long long EtsGetTickCount(void) {
  return host::ClockNowMs();
}

extern "C" void Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  std::uint64_t deadline = ms == INFINITE ? host::kClockNever : host::ClockNowMs() + ms;
  host::ClockWaitUntil(lock, cv, deadline, [] { return false; });
}
