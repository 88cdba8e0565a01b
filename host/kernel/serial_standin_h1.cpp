// TEMPORARY: weak stand-ins for the kernel core's clock and interrupt lock,
// so that the serial ports build before the kernel core is merged. The kernel
// core's own definitions replace them at link time; this file goes away then.
#include <chrono>
#include <mutex>

#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"

namespace host {
namespace {
// Keeps one process-wide clock that runs on real time or stands still until advanced, plus a
// recursive interrupt lock. The clock's fields are guarded by their own mutex, so holding the
// interrupt lock does not stop clock reads. Waiters poll the clock, so advancing it notifies
// nobody.
struct StandIn {
  std::mutex lock;
  bool manual = false;
  std::uint64_t manualMs = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::recursive_mutex interrupts;
};
StandIn &S() {
  // Never destroyed, so threads still running at process exit can use it.
  static StandIn *s = new StandIn;
  return *s;
}
thread_local int interruptDepth = 0;
} // namespace

__attribute__((weak)) std::uint64_t ClockNowMs() {
  StandIn &s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.manual)
    return s.manualMs;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - s.start)
                                        .count());
}
__attribute__((weak)) void ClockSetManual(bool manual) {
  // Read before locking: ClockNowMs takes the same non-recursive mutex. Manual time starts from
  // this reading, so 1200 ms advanced by 50 reads 1250.
  std::uint64_t now = ClockNowMs();
  StandIn &s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.manualMs = now;
  s.manual = manual;
}
__attribute__((weak)) bool ClockIsManual() {
  StandIn &s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.manual;
}
__attribute__((weak)) void ClockAdvance(std::uint64_t ms) {
  StandIn &s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.manual)
    s.manualMs += ms;
}
__attribute__((weak)) bool ClockWaitUntil(std::unique_lock<std::mutex> &lock,
                                          std::condition_variable &cv, std::uint64_t deadlineMs,
                                          const std::function<bool()> &pred) {
  for (;;) {
    if (pred())
      return true;
    if (deadlineMs != kClockNever && ClockNowMs() >= deadlineMs)
      return pred();
    // Releases the caller's lock while sleeping; the half-millisecond limit is what notices a
    // manual advance.
    cv.wait_for(lock, std::chrono::microseconds(500));
  }
}
__attribute__((weak)) void InterruptLockAcquire() {
  S().interrupts.lock();
  ++interruptDepth;
}
__attribute__((weak)) void InterruptLockRelease() {
  // Unlocking a mutex this thread does not hold is undefined, so an unmatched release does
  // nothing.
  if (interruptDepth == 0)
    return;
  --interruptDepth;
  S().interrupts.unlock();
}
__attribute__((weak)) bool InterruptLockHeld() {
  return interruptDepth > 0;
}
} // namespace host
