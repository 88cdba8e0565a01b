#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/kernel/kernel.h"

// Every test here runs in manual time.
class ManualTime : public ::testing::Test {
protected:
  void SetUp() override { host::ClockSetManual(true); }

  // Waits (in real time, generously bounded) until n threads are blocked in
  // timed waits, so that advancing the clock finds them there.
  static void AwaitWaiters(std::size_t n) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host::ClockWaiters() < n && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    ASSERT_EQ(host::ClockWaiters(), n);
  }
};
