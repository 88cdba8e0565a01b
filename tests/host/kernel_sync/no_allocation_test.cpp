// The PLC threads wait and take ticks thousands of times a second for as long
// as the panel runs: in real time neither a wait nor the tick chain may take
// heap memory. This program counts every operator new of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "host/kernel/kernel.h"

namespace {
std::atomic<long> allocations{0};
} // namespace

void *operator new(std::size_t size) {
  ++allocations;
  void *p = std::malloc(size ? size : 1);
  if (p == nullptr)
    std::abort();
  return p;
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// Allocations made while `work` runs.
template <class Work> long AllocationsDuring(Work work) {
  const long before = allocations.load();
  work();
  return allocations.load() - before;
}

class NoAllocation : public ::testing::Test {
protected:
  void SetUp() override { host::ClockSetManual(false); }
};

TEST_F(NoAllocation, WaitsOfEveryKind) {
  HANDLE many[MAXIMUM_WAIT_OBJECTS];
  for (HANDLE &h : many)
    h = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE unset = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  auto rounds = [&] {
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_OBJECT_0);
      EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, TRUE, 0), WAIT_OBJECT_0);
      EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
      EXPECT_TRUE(ReleaseMutex(mutex));
    }
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(WaitForSingleObject(unset, 1), WAIT_TIMEOUT);
      EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    }
  };
  rounds(); // first use of the thread and its clock entry
  EXPECT_EQ(AllocationsDuring(rounds), 0);

  // A thread blocked in a wait, released by another one, back and forth.
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop)
      ReleaseSemaphore(semaphore, 1, nullptr) && SetEvent(pong);
  });
  auto exchanges = [&] {
    for (int i = 0; i < 200; ++i) {
      SetEvent(ping);
      HANDLE both[] = {pong, semaphore};
      EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    }
  };
  exchanges();
  EXPECT_EQ(AllocationsDuring(exchanges), 0);
  stop = true;
  SetEvent(ping);
  peer.join();
  for (HANDLE h : {unset, mutex, semaphore, ping, pong})
    CloseHandle(h);
  for (HANDLE h : many)
    CloseHandle(h);
}

std::atomic<int> ticks{0};
int CountTick() {
  ++ticks;
  return 1;
}
int OtherTick() {
  return 1;
}

TEST_F(NoAllocation, TickChain) {
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, CountTick, 0, 1), 1);
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, OtherTick, 0, 1), 1);
  auto waitTicks = [](int n) {
    const int until = ticks + n;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ticks < until && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(ticks, until);
  };
  waitTicks(5);
  EXPECT_EQ(AllocationsDuring([&] { waitTicks(50); }), 0);
  EtsRegisterCallback(ETS_CB_TICK, CountTick, 0, 0);
  EtsRegisterCallback(ETS_CB_TICK, OtherTick, 0, 0);
}

} // namespace
