// The real-time paths, with generous watchdog bounds only (rates are the
// benchmark's business), and the interrupt thread's real-time scheduling.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host/kernel/kernel.h"
#include "host/kernel/real_time.h"

namespace {

std::atomic<int> realTicks{0};
int CountRealTick() {
  ++realTicks;
  return 1;
}

TEST(RealTime, TicksArriveAndTimedWaitsEnd) {
  host::ClockSetManual(false);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EtsRegisterCallback(ETS_CB_TICK, CountRealTick, 0, 1);
  auto start = std::chrono::steady_clock::now();
  DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(done, 50), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - before, 50u);
  // The kernel counts whole milliseconds, and a wait whole ones from the
  // count at its start: begun part-way into a millisecond, it owes more than
  // 49 ms of real time, not 50, as on a kernel with a 1 ms tick.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(49));
  while (realTicks < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    Sleep(5);
  EXPECT_GE(realTicks, 20);
  EtsRegisterCallback(ETS_CB_TICK, CountRealTick, 0, 0);
  CloseHandle(done);
}

// Where the host allows it, the interrupt thread runs under real-time
// scheduling; whatever it starts runs at ordinary priority.
std::atomic<int> startedPolicy{-1};
int StartAThread() {
  std::thread([] { startedPolicy = sched_getscheduler(0); }).detach();
  return 1;
}

std::atomic<bool> runaway{false};
int RunAway() {
  while (runaway.load()) {
  }
  return 1;
}

bool WaitFor(const std::function<bool()> &done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    Sleep(5);
  return done();
}

class RealTimeInterrupts : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(false);
    host::InterruptWaitIdle(); // the interrupt thread is there
    if (!host::RealTimeActive())
      GTEST_SKIP() << "this process may not raise a thread's priority";
  }
};

TEST_F(RealTimeInterrupts, WhatTheInterruptThreadStartsRunsOrdinary) {
  EtsRegisterCallback(ETS_CB_TICK, StartAThread, 0, 1);
  EXPECT_TRUE(WaitFor([] { return startedPolicy.load() >= 0; }));
  EtsRegisterCallback(ETS_CB_TICK, StartAThread, 0, 0);
  EXPECT_EQ(startedPolicy.load(), SCHED_OTHER);
  EXPECT_TRUE(host::RealTimeActive());
}

// A tick callback that never returns cannot hold a core at real-time
// priority: the watchdog ends it, and the console says so.
TEST_F(RealTimeInterrupts, ARunawayTickLosesRealTimeAndSaysSo) {
  host::RealTimeSetRunLimit(std::chrono::milliseconds(200));
  host::ConsoleCapture console;
  runaway = true;
  EtsRegisterCallback(ETS_CB_TICK, RunAway, 0, 1);
  EXPECT_TRUE(WaitFor([] { return !host::RealTimeActive(); }));
  runaway = false;
  EtsRegisterCallback(ETS_CB_TICK, RunAway, 0, 0);
  EXPECT_NE(console.Stop().find("host kernel: the interrupt thread ran 200 ms without waiting; it "
                                "goes on at ordinary priority\n"),
            std::string::npos);
  // Ticks go on, at ordinary priority.
  const int before = realTicks;
  EtsRegisterCallback(ETS_CB_TICK, CountRealTick, 0, 1);
  EXPECT_TRUE(WaitFor([&] { return realTicks > before + 5; }));
  EtsRegisterCallback(ETS_CB_TICK, CountRealTick, 0, 0);
}

} // namespace
