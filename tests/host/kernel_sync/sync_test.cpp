/*
 * Checks the kernel's events, mutexes, semaphores and critical sections through single calls and
 * through real threads that block on them. Wait results are probed from the test thread with a
 * time-out of 0, which never blocks. Where a blocked waiter matters, WaitInThreads starts the
 * threads, lets AwaitWaiters confirm that they are all waiting, runs the test's signal, and then
 * advances the manual clock so that waiters left unsatisfied time out. That order is essential: a
 * signal sent before the threads wait would test a different case, and without the advance the
 * losers would never return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/kernel/kernel.h"

namespace {

// Each test runs in manual time: waits with a time-out end only when the test
// advances the clock, so "still waiting" is a fact, not a guess.
class Sync : public ::testing::Test {
protected:
  void SetUp() override { host::ClockSetManual(true); }

  // Polls in real time, since the manual clock stands still, until n threads wait on it. The 30 s
  // limit turns a thread that never waits into a failure instead of a hang. The final comparison
  // also fails when there are more than n waiters; ASSERT_EQ leaves only this helper, not the test
  // that called it.
  static void AwaitWaiters(std::size_t n) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host::ClockWaiters() < n && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    ASSERT_EQ(host::ClockWaiters(), n);
  }

  // Starts n threads that each wait up to 1 s for the handles; returns their
  // results once the clock has run out.
  std::vector<DWORD> WaitInThreads(int n, std::vector<HANDLE> handles, BOOL all,
                                   const std::function<void()> &meanwhile) {
    // Sized up front, so each thread writes its own element without a lock and nothing is
    // reallocated meanwhile. 0xDEAD equals none of the results the tests expect, so a slot that
    // was never written shows up.
    std::vector<DWORD> results(n, 0xDEAD);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        results[i] =
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), all, 1000);
      });
    AwaitWaiters(static_cast<std::size_t>(n));
    // Runs while all n threads are blocked and before any time has passed, so a wait that succeeds
    // owes it to this call.
    meanwhile();
    // Moves exactly to the waiters' 1000 ms deadline: those that `meanwhile` did not satisfy end
    // with WAIT_TIMEOUT, and the joins below can finish.
    host::ClockAdvance(1000);
    for (auto &t : threads)
      t.join();
    return results;
  }

  static int Count(const std::vector<DWORD> &results, DWORD value) {
    return static_cast<int>(std::count(results.begin(), results.end(), value));
  }
};

TEST_F(Sync, ManualResetEventReleasesEveryWaiterAutoResetExactlyOne) {
  struct Case {
    BOOL manualReset;
    int released;
    DWORD stateAfter;
  };
  // With two waiters and one SetEvent, manual reset gives 2 successes and 0 time-outs and the
  // event stays set, so the later probe succeeds. Auto reset gives 1 and 1, and the released
  // waiter has used up the signal, so the probe times out.
  for (Case c : {Case{TRUE, 2, WAIT_OBJECT_0}, Case{FALSE, 1, WAIT_TIMEOUT}}) {
    SCOPED_TRACE(c.manualReset ? "manual reset" : "auto reset");
    HANDLE event = CreateEvent(nullptr, c.manualReset, FALSE, nullptr);
    auto results = WaitInThreads(2, {event}, FALSE, [&] { SetEvent(event); });
    EXPECT_EQ(Count(results, WAIT_OBJECT_0), c.released);
    EXPECT_EQ(Count(results, WAIT_TIMEOUT), 2 - c.released);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.stateAfter);
    CloseHandle(event);
  }
}

TEST_F(Sync, EventResetAndInitialState) {
  HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(Sync, MutexIsRecursiveAndOwned) {
  // Created owned, so the test thread starts at recursion level 1.
  HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // recursion level 2
  // Another thread can neither take nor release it.
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  }).join();
  // Goes from level 2 to 1, so the mutex is still held when the waiter starts. The release inside
  // WaitInThreads drops it to 0 and hands it over.
  EXPECT_TRUE(ReleaseMutex(mutex));
  auto results = WaitInThreads(1, {mutex}, FALSE, [&] { EXPECT_TRUE(ReleaseMutex(mutex)); });
  EXPECT_EQ(results[0], WAIT_OBJECT_0);
  // The waiter ended without releasing, yet ownership does not return to the test thread.
  EXPECT_FALSE(ReleaseMutex(mutex)); // no longer ours
  CloseHandle(mutex);
}

TEST_F(Sync, SemaphoreKeepsItsMaximum) {
  HANDLE semaphore = CreateSemaphore(nullptr, 1, 2, nullptr);
  LONG previous = -1;
  // The count goes from 1 to 2, the maximum, and `previous` receives the count before the release.
  // One more would make 3, so the next call fails, and the two successful waits after it show that
  // the count stayed at 2.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  // The count is 0 here, so all three threads block. Releasing 2 satisfies two of them and the
  // third times out.
  auto results = WaitInThreads(3, {semaphore}, FALSE,
                               [&] { EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, nullptr)); });
  EXPECT_EQ(Count(results, WAIT_OBJECT_0), 2);
  // An initial count of 3 above the maximum of 2 is refused at creation.
  EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
  CloseHandle(semaphore);
}

// A wait-any takes only the object that satisfies it: the lowest index.
TEST_F(Sync, WaitAnyConsumesOnlyTheObjectItReturns) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {a, b};
  SetEvent(b);
  // Only b is set, so the result is its index, 1, added to WAIT_OBJECT_0. The wait resets b, which
  // is why b is set again below.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0); // still there
  auto results = WaitInThreads(1, {a, b}, FALSE, [&] { SetEvent(b); });
  EXPECT_EQ(results[0], WAIT_OBJECT_0 + 1);
  CloseHandle(a);
  CloseHandle(b);
}

// A wait-all takes everything at once or nothing.
TEST_F(Sync, WaitAllTakesAllOrNothing) {
  HANDLE event = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  HANDLE semaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  HANDLE all[] = {event, semaphore, mutex};
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  // This probe itself consumes the auto-reset event, so it has to be set again before the threaded
  // wait.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0); // untouched by the failed wait
  SetEvent(event);
  // The event and the mutex are free from the start, and only the semaphore holds the thread back.
  // Its release completes the set, and all three are taken together, as the probes below confirm.
  auto results = WaitInThreads(1, {event, semaphore, mutex}, TRUE,
                               [&] { ReleaseSemaphore(semaphore, 1, nullptr); });
  EXPECT_EQ(results[0], WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); // owned by the ended thread
  CloseHandle(event);
  CloseHandle(semaphore);
  CloseHandle(mutex);
}

TEST_F(Sync, BadHandlesAndArguments) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::size_t open = host::HandleCount();
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_EQ(host::HandleCount(), open - 1);
  struct Case {
    const char *what;
    std::function<DWORD()> call;
    DWORD result;
    DWORD error;
  };
  // The cases rely on three kinds of handle: `event`, closed above, `twice`, which was never
  // valid, and `fresh`, a live manual-reset event. In the last case SetEvent succeeds on `fresh`,
  // so the error comes from ReleaseMutex being given an event.
  HANDLE twice[] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE fresh = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE same[] = {fresh, fresh};
  const Case cases[] = {
      {"close NULL", [] { return DWORD(CloseHandle(nullptr)); }, FALSE, ERROR_INVALID_HANDLE},
      {"close twice", [&] { return DWORD(CloseHandle(event)); }, FALSE, ERROR_INVALID_HANDLE},
      {"wait on closed", [&] { return WaitForSingleObject(event, 0); }, WAIT_FAILED,
       ERROR_INVALID_HANDLE},
      {"wait on invalid", [&] { return WaitForMultipleObjects(2, twice, FALSE, 0); }, WAIT_FAILED,
       ERROR_INVALID_HANDLE},
      {"wait on none", [] { return WaitForMultipleObjects(0, nullptr, FALSE, 0); }, WAIT_FAILED,
       ERROR_INVALID_PARAMETER},
      {"wait-all on one twice", [&] { return WaitForMultipleObjects(2, same, TRUE, 0); },
       WAIT_FAILED, ERROR_INVALID_PARAMETER},
      {"set a semaphore", [&] { return DWORD(SetEvent(fresh) && ReleaseMutex(fresh)); }, FALSE,
       ERROR_INVALID_HANDLE},
  };
  for (const Case &c : cases) {
    // Clears the error of the case before, so that it cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The same handle twice is refused for a wait-all but accepted for a wait-any, which returns the
  // first index.
  EXPECT_EQ(WaitForMultipleObjects(2, same, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(fresh);
}

TEST_F(Sync, NamedObjectsAreShared) {
  HANDLE first = CreateMutex(nullptr, FALSE, "SYSTEM_Mutex");
  // Creation sets the last error on success too, and it is the only sign of whether the object is
  // new, so it must be read before another call changes it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutex(nullptr, TRUE, "SYSTEM_Mutex");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(first, second);
  EXPECT_EQ(host::DebugName(second), "SYSTEM_Mutex");
  // Opened, not created: the initial-owner request does not apply.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0); }).join();
  // Names are shared between kinds of object: an event cannot take a name that a living mutex
  // holds.
  EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, "SYSTEM_Mutex"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(first);
  CloseHandle(second);
  // Gone with its last handle: the next one is new.
  HANDLE again = CreateMutex(nullptr, FALSE, "SYSTEM_Mutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST_F(Sync, DebugNames) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(EtsSetDebugName(event, "Start Event"));
  EXPECT_EQ(host::DebugName(event), "Start Event");
  CloseHandle(event);
  EXPECT_FALSE(EtsSetDebugName(event, "gone"));
}

TEST_F(Sync, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Needs a second thread, because the owner's own attempt would succeed by recursion.
  std::thread([&] {
    EXPECT_FALSE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section); // not held here: harmless
  }).join();
  // One leave for the Enter and one for the successful TryEnter; the section is free only after
  // both.
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);
  }).join();
  DeleteCriticalSection(&section);
}

} // namespace
