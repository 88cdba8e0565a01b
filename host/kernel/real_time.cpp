#include "host/kernel/real_time.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "host/kernel/console.h"

namespace host {
namespace {

using Nanos = std::chrono::nanoseconds;

// The watchdog looks this often at most; a shorter limit is looked at four
// times per limit.
constexpr Nanos kLookPeriod = std::chrono::milliseconds(250);

struct RealTime {
  std::atomic<pid_t> thread{0}; // under real-time scheduling; 0 for none
  std::atomic<unsigned> waits{0};
  std::atomic<Nanos::rep> limit{Nanos(kRealTimeRunLimit).count()};
};

RealTime &TheRealTime() {
  static RealTime *state = new RealTime; // the watchdog reads it until exit
  return *state;
}

Nanos ProcessorTime(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + Nanos(now.tv_nsec);
}

// Ends real time for the thread once it has run the limit on the processor
// without waiting for work. Processor time, not time on the clock: a
// callback that waits for something inside a tick holds no core.
void Watch(RealTime &state, clockid_t clock) {
  pthread_setname_np(pthread_self(), "Interrupt watch");
  unsigned seen = state.waits.load();
  Nanos since = ProcessorTime(clock);
  for (;;) {
    const Nanos limit(state.limit.load());
    std::this_thread::sleep_for(std::min(kLookPeriod, limit / 4));
    const Nanos ran = ProcessorTime(clock);
    const unsigned waits = state.waits.load();
    if (waits != seen) {
      seen = waits;
      since = ran;
      continue;
    }
    if (ran - since < limit)
      continue;
    // Said first, so that whoever sees real time ended also finds the line.
    ConsoleWrite(
        "host kernel: the interrupt thread ran " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) +
        " ms without waiting; it goes on at ordinary priority\n");
    const sched_param ordinary{};
    sched_setscheduler(state.thread.exchange(0), SCHED_OTHER, &ordinary);
    return;
  }
}

} // namespace

bool RealTimeEnter() {
  RealTime &state = TheRealTime();
  clockid_t clock;
  if (state.thread.load() != 0 || pthread_getcpuclockid(pthread_self(), &clock) != 0)
    return false;
  sched_param param{};
  param.sched_priority = kRealTimePriority;
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0)
    return false;
  state.thread = pid_t(syscall(SYS_gettid));
  // Started from a real-time thread, yet ordinary: the flag above sees to it.
  std::thread(Watch, std::ref(state), clock).detach();
  return true;
}

void RealTimeWaits() {
  TheRealTime().waits.fetch_add(1, std::memory_order_relaxed);
}

bool RealTimeActive() {
  const pid_t thread = TheRealTime().thread.load();
  return thread != 0 && (sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
}

void RealTimeSetRunLimit(std::chrono::milliseconds limit) {
  TheRealTime().limit = Nanos(limit).count();
}

} // namespace host
