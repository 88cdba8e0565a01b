/*
 * Checks that tick counts, wall time, sleeps, timed waits and waitable timers all follow the
 * manual clock. Tests that block a thread first call AwaitWaiters, so the deadline is already
 * registered when ClockAdvance moves time; otherwise the wait would count from a later start.
 * Results are exact milliseconds, not ranges, because time passes only through ClockAdvance. The
 * alias Clock gives the shared fixture ManualTime its own suite name here.
 */
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "manual_time.h"

namespace {

using Clock = ManualTime;

TEST_F(Clock, StandsStillUntilAdvanced) {
  DWORD start = GetTickCount();
  unsigned long long start64 = EtsGetTickCount();
  std::int64_t wall = host::ClockWallMs();
  EXPECT_EQ(GetTickCount(), start);
  host::ClockAdvance(1234);
  // Differences are compared, since the starting values are arbitrary; unsigned subtraction also
  // holds if the 32-bit count wraps.
  EXPECT_EQ(GetTickCount() - start, 1234u);
  EXPECT_EQ(EtsGetTickCount() - start64, 1234u);
  EXPECT_EQ(host::ClockWallMs() - wall, 1234);
}

// A timed wait of 3 s ends when 3 s have passed, not a millisecond earlier.
TEST_F(Clock, TimedWaitEndsExactlyAtItsDeadline) {
  struct Case {
    const char *what;
    std::function<DWORD()> wait;
  };
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const Case cases[] = {
      {"event", [&] { return WaitForSingleObject(never, 3000); }},
      {"sleep",
       [] {
         // Sleep has no result, so WAIT_TIMEOUT is returned to let both cases share one check.
         Sleep(3000);
         return WAIT_TIMEOUT;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DWORD start = GetTickCount();
    std::atomic<DWORD> result{0};
    std::atomic<DWORD> endedAt{0};
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
      result = c.wait();
      // Taken by the waiter itself right after its wait, and before `ended` is set, so a true
      // `ended` implies that both other values are stored.
      endedAt = GetTickCount();
      ended = true;
    });
    AwaitWaiters(1);
    // One millisecond short of the deadline: the thread must still be counted as a waiter. The
    // single millisecond below then ends the wait at 3000.
    host::ClockAdvance(2999);
    EXPECT_FALSE(ended);
    EXPECT_EQ(host::ClockWaiters(), 1u);
    host::ClockAdvance(1);
    // ClockAdvance returns once the woken waiter has left its wait.
    EXPECT_EQ(host::ClockWaiters(), 0u);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_EQ(endedAt - start, 3000u);
  }
  CloseHandle(never);
}

TEST_F(Clock, WaitsEndInDeadlineOrder) {
  std::mutex lock;
  std::vector<DWORD> ends;
  DWORD start = GetTickCount();
  std::vector<std::thread> threads;
  for (DWORD ms : {50u, 30u, 40u}) {
    threads.emplace_back([&, ms] {
      Sleep(ms);
      std::lock_guard<std::mutex> guard(lock);
      ends.push_back(GetTickCount() - start);
    });
  }
  AwaitWaiters(3);
  // One advance past all three deadlines must stop at each on the way: the sleepers read 30, 40
  // and 50 on the clock, not 100, although they were started in another order.
  host::ClockAdvance(100);
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(ends, (std::vector<DWORD>{30, 40, 50}));
}

TEST_F(Clock, SignalBeforeDeadlineWins) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{0};
  std::thread waiter([&] { result = WaitForSingleObject(event, 1000); });
  AwaitWaiters(1);
  host::ClockAdvance(500);
  SetEvent(event);
  // The clock stays at 500 of 1000 ms, so only the event can end the wait and let the join return.
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(event);
}

struct TimerCase {
  const char *what;
  std::int64_t due; // 100 ns units, negative = relative
  LONG period;
  BOOL manualReset;
  DWORD advance;
  int expectedWakeups; // waits of 0 ms that succeed afterwards, at most 10
};

// A timer counts its periods in manual time: a waiter runs once per period.
TEST_F(Clock, WaitableTimers) {
  // With 10000 units to the millisecond, -100 * 10000 is 100 ms from now. The periodic case
  // expires at 10, 20, 30 and 40 within 45 ms, so four waits succeed: expirations add up instead
  // of merging into one. Due time 0 fires at once and then at 1, 2 and 3 ms, again four.
  const TimerCase cases[] = {
      {"one-shot not yet due", -100 * 10000, 0, FALSE, 99, 0},
      {"one-shot due", -100 * 10000, 0, FALSE, 100, 1},
      {"one-shot rounds up to whole ms", -1, 0, FALSE, 1, 1},
      {"periodic counts each period", -10 * 10000, 10, FALSE, 45, 4},
      {"due time 0 is already past", 0, 1, FALSE, 3, 4},
      {"manual reset stays signalled", -10 * 10000, 0, TRUE, 10, 10},
  };
  for (const TimerCase &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE timer = CreateWaitableTimer(nullptr, c.manualReset, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = c.due;
    ASSERT_TRUE(SetWaitableTimer(timer, &due, c.period, nullptr, nullptr, FALSE));
    host::ClockAdvance(c.advance);
    int wakeups = 0;
    // Each success uses up one expiration of an auto-reset timer. A manual-reset timer is never
    // used up, so the limit of 10 ends the loop.
    while (wakeups < 10 && WaitForSingleObject(timer, 0) == WAIT_OBJECT_0)
      ++wakeups;
    EXPECT_EQ(wakeups, c.expectedWakeups);
    EXPECT_TRUE(CancelWaitableTimer(timer));
    CloseHandle(timer);
  }
}

TEST_F(Clock, PeriodicTimerDrivesAThreadOncePerPeriod) {
  HANDLE timer = CreateWaitableTimer(nullptr, FALSE, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = -10000; // 1 ms
  SetWaitableTimer(timer, &due, 1, nullptr, nullptr, FALSE);
  std::atomic<int> runs{0};
  std::atomic<bool> stop{false};
  std::thread motion([&] {
    while (!stop) {
      // The time-out falls on the same millisecond as the timer's expiry, and the count expected
      // below requires the timer to win.
      if (WaitForSingleObject(timer, 1) == WAIT_OBJECT_0)
        ++runs;
    }
  });
  AwaitWaiters(1);
  host::ClockAdvance(10);
  // The thread must be waiting again before `stop` is set. It then sees `stop` only after the last
  // millisecond has woken it, which gives 10 + 1 = 11 runs.
  AwaitWaiters(1);
  stop = true;
  host::ClockAdvance(1);
  motion.join();
  EXPECT_EQ(runs, 11);
  CloseHandle(timer);
}

TEST_F(Clock, TimerRefusesCompletionRoutines) {
  HANDLE timer = CreateWaitableTimer(nullptr, FALSE, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = -1;
  // A lambda without captures converts to the plain function pointer that the call takes. Any
  // routine other than null is refused with ERROR_NOT_SUPPORTED.
  auto routine = [](LPVOID, DWORD, DWORD) {};
  EXPECT_FALSE(SetWaitableTimer(timer, &due, 0, routine, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(timer);
}

} // namespace
