// The real-time paths, with generous watchdog bounds only (rates are the
// benchmark's business).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "host/kernel/kernel.h"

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
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  while (realTicks < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    Sleep(5);
  EXPECT_GE(realTicks, 20);
  EtsRegisterCallback(ETS_CB_TICK, CountRealTick, 0, 0);
  CloseHandle(done);
}

} // namespace
