#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "manual_time.h"

namespace {

using Ticks = ManualTime;

std::atomic<int> everyTick{0};
std::atomic<int> slowActs{0};
int slowCounter = 0;
std::string order;

int EveryTick() {
  ++everyTick;
  order += 'a';
  return 1;
}

// Acts on every 20th tick, as the framework's slow tick does.
int EveryTwentiethTick() {
  order += 'b';
  if (++slowCounter < 20)
    return 1;
  slowCounter = 0;
  ++slowActs;
  return 1;
}

TEST_F(Ticks, TwentyTicksRunTheTickChainTwentyTimes) {
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, EveryTick, 0, 1), 1);
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, EveryTwentiethTick, 0, 1), 1);
  // Registering again changes nothing.
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, EveryTick, 0, 1), 1);
  std::uint64_t delivered = host::TicksDelivered();
  host::ClockAdvance(20);
  EXPECT_EQ(everyTick, 20);
  EXPECT_EQ(slowActs, 1);
  EXPECT_EQ(host::TicksDelivered() - delivered, 20u);
  EXPECT_EQ(order.substr(0, 6), "ababab"); // registration order, tick by tick
  EtsRegisterCallback(ETS_CB_TICK, EveryTick, 0, 0);
  EtsRegisterCallback(ETS_CB_TICK, EveryTwentiethTick, 0, 0);
  host::ClockAdvance(20);
  EXPECT_EQ(everyTick, 20);
}

std::atomic<DWORD> tickTime{0};
std::atomic<bool> tickInInterruptContext{false};
int RecordTickTime(void *, unsigned long parameter) {
  tickTime = GetTickCount() + static_cast<DWORD>(parameter);
  tickInInterruptContext = host::InInterruptContext() && host::InterruptLockHeld();
  return 1;
}

TEST_F(Ticks, TickSeesItsOwnMillisecondInInterruptContext) {
  EtsRegisterCallback(ETS_CB_TICK, RecordTickTime, 0, 1);
  DWORD start = GetTickCount();
  host::ClockAdvance(7);
  EXPECT_EQ(tickTime - start, 7u);
  EXPECT_TRUE(tickInInterruptContext);
  // The parameter travels with the callback.
  EtsRegisterCallback(ETS_CB_TICK, RecordTickTime, 1000, 1);
  host::ClockAdvance(1);
  EXPECT_EQ(tickTime - start, 1008u);
  EtsRegisterCallback(ETS_CB_TICK, RecordTickTime, 0, 0);
}

TEST_F(Ticks, MaskingLineZeroStopsTicks) {
  everyTick = 0;
  EtsRegisterCallback(ETS_CB_TICK, EveryTick, 0, 1);
  EXPECT_EQ(EtsPicEnable(0, 0), 1);
  host::ClockAdvance(5);
  EXPECT_EQ(everyTick, 0);
  EXPECT_EQ(EtsPicEnable(0, 1), 0);
  host::ClockAdvance(5);
  EXPECT_EQ(everyTick, 5);
  EtsRegisterCallback(ETS_CB_TICK, EveryTick, 0, 0);
}

// Unregistering waits for a callback that is running, so that its data can go
// right after. The callback is held on a latch.
HANDLE entered, latch;
std::atomic<bool> callbackReturned{false};
int HeldCallback() {
  SetEvent(entered);
  WaitForSingleObject(latch, INFINITE);
  callbackReturned = true;
  return 1;
}

TEST_F(Ticks, UnregisterWaitsForTheCallbackInFlight) {
  entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  latch = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EtsRegisterCallback(ETS_CB_TICK, HeldCallback, 0, 1);
  std::thread advancer([] { host::ClockAdvance(1); });
  ASSERT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);

  std::atomic<bool> unregistered{false};
  std::atomic<bool> returnedFirst{false};
  std::thread remover([&] {
    EtsRegisterCallback(ETS_CB_TICK, HeldCallback, 0, 0);
    returnedFirst = callbackReturned.load();
    unregistered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a chance to return too early
  EXPECT_FALSE(unregistered);
  SetEvent(latch);
  remover.join();
  advancer.join();
  EXPECT_TRUE(returnedFirst);
  CloseHandle(entered);
  CloseHandle(latch);
}

int RemovesItself() {
  ++everyTick;
  EtsRegisterCallback(ETS_CB_TICK, RemovesItself, 0, 0);
  return 1;
}

TEST_F(Ticks, CallbackMayRemoveItself) {
  everyTick = 0;
  EtsRegisterCallback(ETS_CB_TICK, RemovesItself, 0, 1);
  host::ClockAdvance(3);
  EXPECT_EQ(everyTick, 1);
}

// The input chains: a callback that answers 2 passes the event on.
std::vector<std::string> seen;
int Filter(void *record, unsigned long) {
  seen.push_back("filter");
  auto *words = static_cast<std::int16_t *>(record);
  words[2] = static_cast<std::int16_t>(-words[2]); // x
  return ETS_CB_PASS_ON;
}
int Consumer(void *record, unsigned long parameter) {
  seen.push_back("consumer x=" + std::to_string(static_cast<std::int16_t *>(record)[2]));
  return static_cast<int>(parameter);
}
int Last(void *, unsigned long) {
  seen.push_back("last");
  return ETS_CB_PASS_ON;
}

TEST(EventChains, CallbacksPassEventsOnOrEndTheChain) {
  struct Case {
    unsigned long consumerResult;
    int raised;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {ETS_CB_PASS_ON, ETS_CB_PASS_ON, {"filter", "consumer x=-5", "last"}},
      {1, 1, {"filter", "consumer x=-5"}},
      {0, 0, {"filter", "consumer x=-5"}},
  };
  for (const Case &c : cases) {
    EtsRegisterCallback(ETS_CB_POINTER_MOVE, Filter, 0, 1);
    EtsRegisterCallback(ETS_CB_POINTER_MOVE, Consumer, c.consumerResult, 1);
    EtsRegisterCallback(ETS_CB_POINTER_MOVE, Last, 0, 1);
    std::uint8_t record[24] = {0x08, 0x80, 0, 0, 5, 0};
    seen.clear();
    EXPECT_EQ(host::RaisePointerEvent(record), c.raised);
    EXPECT_EQ(seen, c.seen);
    for (auto cb : {Filter, Consumer, Last})
      EtsRegisterCallback(ETS_CB_POINTER_MOVE, cb, 0, 0);
  }
  // The buttons chain is a chain of its own.
  std::uint8_t buttons[24] = {0x09, 0x80};
  seen.clear();
  EXPECT_EQ(host::RaisePointerEvent(buttons), ETS_CB_PASS_ON);
  EXPECT_TRUE(seen.empty());
}

DWORD exitCodes[4];
int exitCalls = 0;
int OnExit(void *record, unsigned long) {
  exitCodes[exitCalls++] = static_cast<EtsExitRecord *>(record)->exitCode;
  return 1; // the exit chain runs on whatever a callback answers
}
int OnExitToo(void *record, unsigned long) {
  return OnExit(record, 0);
}

TEST(EventChains, ExitChainRunsEveryCallback) {
  EtsRegisterCallback(ETS_CB_EXIT, OnExit, 0, 1);
  EtsRegisterCallback(ETS_CB_EXIT, OnExitToo, 0, 1);
  host::RunExitCallbacks(7);
  EtsExitRecord record{0, 9};
  EtsCallExitHandlers(&record);
  EXPECT_EQ(exitCalls, 4);
  EXPECT_EQ(exitCodes[0], 7u);
  EXPECT_EQ(exitCodes[1], 7u);
  EXPECT_EQ(exitCodes[2], 9u);
  EXPECT_EQ(exitCodes[3], 9u);
}

TEST(EventChains, RegistrationErrors) {
  EXPECT_EQ(EtsRegisterCallback(0x8005, Last, 0, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(EtsRegisterCallback(ETS_CB_KEYBOARD, static_cast<EtsCallbackFunction>(nullptr), 0, 1),
            0);
  EXPECT_EQ(EtsRegisterCallback(ETS_CB_KEYBOARD, Last, 0, 0), 0); // never registered
  EXPECT_EQ(EtsSetTimerPeriod(1), 1u);
  EXPECT_EQ(EtsSetTimeSlice(2), 1u);
  EXPECT_EQ(host::TimeSlice(), 2u);
}

} // namespace
