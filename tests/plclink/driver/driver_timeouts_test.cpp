// The driver's armed time-outs on the manual clock, and the releases the
// pack store and error paths give them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/sync.h"
#include "pack_engine.h"
#include "plclink/driver/driver_open.h"
#include "plclink/driver/driver_timeouts.h"

namespace {

// A zero wait only polls, but a successful poll consumes the signal of an auto-reset event.
// RxWakeEvent can therefore be checked once per signal, while TimeoutEventA and TimeoutEventB are
// manual-reset and keep their state.
bool IsSet(HANDLE event) {
  return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

using drivertest::CountingNotifier;

class Timeouts : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    for (HANDLE *event : {&RxWakeEvent, &TxWaitEvent, &RxWaitEvent})
      *event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    for (HANDLE *event : {&TimeoutEventA, &TimeoutEventB})
      *event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DrvTimeoutsReset();
  }
  void TearDown() override {
    for (HANDLE *handle :
         {&RxWakeEvent, &TxWaitEvent, &RxWaitEvent, &TimeoutEventA, &TimeoutEventB}) {
      CloseHandle(*handle);
      *handle = nullptr;
    }
  }
  // Queues a one-value request as a pack expecting the given number of parts and returns the
  // pack's number for the store, error and time-out calls. Without a notifier the outcome can only
  // be fetched with DrvGetRequestStatus.
  std::uint8_t Queue(std::uint16_t parts, RequestNotifier *notifier = nullptr) {
    PackRequest request;
    request.count = 1;
    request.notifier = notifier;
    return DrvQueuePack(request, parts);
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the mutex, RequestEvent
  // and the packs exist for the whole test.
  drivertest::PackEngine engine_;
};

enum class Event { kLastPartStored, kPartStored, kPartFailed, kAExpired, kBExpired };

// The released flags expect both a set event and a cleared armed field. The error flag is looked
// up in TimeoutB alone.
struct SignalCase {
  const char *name;
  Event event;
  bool armA, armB;
  bool releasedA, releasedB, error;
};

TEST_F(Timeouts, WhatReleasesWhichTimeout) {
  const SignalCase cases[] = {
      {"last part stored", Event::kLastPartStored, true, true, true, true, false},
      {"a part stored", Event::kPartStored, true, true, false, true, false},
      {"a part failed", Event::kPartFailed, true, true, true, true, true},
      {"nothing armed", Event::kLastPartStored, false, false, false, false, false},
      {"failed, nothing armed", Event::kPartFailed, false, false, false, false, true},
      {"A expired", Event::kAExpired, true, true, true, true, false},
      {"B expired", Event::kBExpired, true, true, false, true, false},
  };
  const double one = 1;
  for (const SignalCase &c : cases) {
    SCOPED_TRACE(c.name);
    DrvTimeoutsReset();
    if (c.armA)
      DrvTimeoutStartA(100);
    if (c.armB)
      DrvTimeoutStartB(100);
    // Both events are manual-reset, so a signal from the previous case would still be set here.
    // Clearing them after arming leaves only signals caused by the event under test.
    ResetEvent(TimeoutEventA);
    ResetEvent(TimeoutEventB);
    switch (c.event) {
    case Event::kLastPartStored:
      DrvPackStore(Queue(1), &one, 1);
      break;
    case Event::kPartStored:
      // Two parts are expected and one is stored, so the pack stays unfinished: B is released and
      // A remains armed.
      DrvPackStore(Queue(2), &one, 1);
      break;
    case Event::kPartFailed:
      DrvPackError(Queue(1), &kErrorProtocol, 1);
      break;
    case Event::kAExpired:
    case Event::kBExpired: {
      bool (*check)() = c.event == Event::kAExpired ? DrvTimeoutCheckA : DrvTimeoutCheckB;
      host::ClockAdvance(100);
      // The limit is exclusive: with 100 armed, a check at exactly 100 does nothing and the one at
      // 101 expires.
      EXPECT_FALSE(check()); // not yet more than the time-out
      EXPECT_EQ(TimeoutA.armed + TimeoutB.armed, 2u);
      host::ClockAdvance(1);
      EXPECT_TRUE(check());
      EXPECT_EQ((c.event == Event::kAExpired ? TimeoutA : TimeoutB).expired, 1u);
      break;
    }
    }
    EXPECT_EQ(TimeoutA.armed, std::uint32_t(c.armA && !c.releasedA));
    EXPECT_EQ(IsSet(TimeoutEventA), c.releasedA);
    EXPECT_EQ(TimeoutB.armed, std::uint32_t(c.armB && !c.releasedB));
    EXPECT_EQ(IsSet(TimeoutEventB), c.releasedB);
    // A failed part records the error even when neither time-out was armed, as the fifth case
    // shows.
    EXPECT_EQ(TimeoutB.error, std::uint32_t(c.error));
  }
}

TEST_F(Timeouts, ChecksOfUnarmedTimeoutsChangeNothing) {
  host::ClockAdvance(1000);
  EXPECT_FALSE(DrvTimeoutCheckA());
  EXPECT_FALSE(DrvTimeoutCheckB());
  EXPECT_EQ(TimeoutA.expired + TimeoutB.expired, 0u);
  EXPECT_FALSE(IsSet(TimeoutEventA));
  EXPECT_FALSE(IsSet(TimeoutEventB));
  // Arming B wakes the RX thread and takes back an earlier signal.
  SetEvent(TimeoutEventB);
  DrvTimeoutStartB(5);
  EXPECT_TRUE(IsSet(RxWakeEvent));
  EXPECT_FALSE(IsSet(TimeoutEventB));
}

TEST_F(Timeouts, TimedWaitsFollowTheClock) {
  auto wait = std::async(std::launch::async, [] { DrvTxWait(50); });
  // The clock may move only once the other thread is waiting on it. Advancing by 49 earlier would
  // let the wait start at 49 and end at 99, and the get below would hang.
  while (host::ClockWaiters() == 0)
    std::this_thread::yield();
  host::ClockAdvance(49);
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Exactly 50 ends this wait, whereas an armed time-out needs more than its limit.
  host::ClockAdvance(1);
  wait.get();
  // Without a time-out the TX thread waits for work.
  auto idle = std::async(std::launch::async, [] { DrvTxWait(0); });
  // No need to wait for the thread first: RequestEvent is auto-reset and stays signalled until a
  // wait takes it.
  SetEvent(RequestEvent);
  idle.get();
}

TEST_F(Timeouts, TimedOutPacks) {
  CountingNotifier notifier;
  const std::uint8_t told = Queue(1, &notifier);
  DrvPackTimeout(told);
  EXPECT_EQ(notifier.calls, 1);
  EXPECT_EQ(notifier.status, -1);
  EXPECT_EQ(DrvGetRequestStatus(told), -9); // idle at once
  const std::uint8_t untold = Queue(1);
  DrvPackTimeout(untold);
  // Nobody was notified, so the pack holds its -1 until the first fetch, which makes it idle; the
  // second fetch finds -9.
  EXPECT_EQ(DrvGetRequestStatus(untold), -1);
  EXPECT_EQ(DrvGetRequestStatus(untold), -9);
  // A served pack keeps its results.
  const std::uint8_t done = Queue(1, &notifier);
  const double value = 5;
  DrvPackStore(done, &value, 1);
  DrvPackTimeout(done);
  // One call came from the time-out of the first pack and one from the store. The late time-out
  // adds none.
  EXPECT_EQ(notifier.calls, 2);
  EXPECT_EQ(DrvGetRequestStatus(done), 0);
}

} // namespace
