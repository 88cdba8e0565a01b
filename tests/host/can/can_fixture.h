#pragma once
// What the CAN tests share: the manual clock, one bus at 1 Mbit/s, and its
// frame log read back without time stamps; each case leaves the bus idle
// and the clock in real time.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/hw/can/can_bus.h"
#include "host/hw/can/can_log.h"
#include "host/kernel/clock.h"

inline host::CanBusFrame Frame(std::uint16_t id, const std::vector<std::uint8_t> &data) {
  host::CanBusFrame f;
  f.id = id;
  f.dlc = static_cast<std::uint8_t>(data.size());
  for (std::size_t i = 0; i < data.size() && i < 8; ++i)
    f.data[i] = data[i];
  return f;
}

class CanFixture : public ::testing::Test {
protected:
  static constexpr unsigned kBus = 1;
  // Longer than any frame at the bus's rate, error flags included.
  static constexpr std::uint64_t kSettleMs = 5;

  void SetUp() override {
    host::ClockSetManual(true);
    host::CanBus::Number(kBus).SetBitRate(host::kCanDefaultBitRate);
    logPath_ = testing::TempDir() + "can_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(getpid()) + ".log";
    ASSERT_TRUE(host::CanLogOpen(logPath_));
  }
  void TearDown() override {
    // A frame still on the bus (its sender gone with the case) would end,
    // and be logged, in the next case's time.
    host::ClockAdvance(kSettleMs);
    host::CanLogOpen("");
    std::remove(logPath_.c_str());
    host::ClockSetManual(false);
  }

  // The log's lines: interface and frame, or whole lines.
  std::vector<std::string> Log(bool withTime = false) const {
    std::ifstream in(logPath_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(withTime ? line : line.substr(line.find(' ') + 1));
    return lines;
  }

  std::string logPath_;
};
