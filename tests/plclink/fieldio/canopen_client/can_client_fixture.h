#pragma once
// The CANopen client against the master block in-process: what the client
// posts, answers put into its mailbox, and the PLC thread's blocking entries
// run beside the master's cycle, with simulated CiA 301 devices on line 0.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "host/hw/canopen/canopen_device.h"
#include "plclink/fieldio/canopen_client/can_client.h"
#include "plclink/fieldio/canopen_client/can_library.h"
#include "plclink/kernel/kernel_peers.h"
#include "tests/plclink/fieldio/canopen_master/mcm_command_fixture.h"

using AnswerList = std::vector<McmAnswer>;

class CanClientTest : public McmCommandTest {
protected:
  void TearDown() override {
    devices_.clear();
    if (FbSystemCurrent() != nullptr)
      CanClientReset();
    McmCommandTest::TearDown();
  }
  // What the client posted to the master and the master has not taken.
  AnswerList Posted() {
    AnswerList out;
    FbMessage m{};
    while (FbMessageGet(instance_, &m))
      out.push_back({m.code, m.a, m.b, m.c, m.d});
    return out;
  }
  // The link open, its registrations taken.
  void Open() {
    ASSERT_TRUE(CanClientLinkOpen());
    Posted();
  }
  void Answer(std::uint16_t code, std::uint16_t a, std::uint16_t b, std::uint32_t c,
              std::uint32_t d) {
    ASSERT_EQ(FbMessageSend(CanClientMailbox(), code, a, b, c, d), 1);
    CanClientReplies();
  }
  // Runs an entry in a thread of its own, as the PLC thread would, while
  // the master cycles once a millisecond.
  template <class F> auto InPlcThread(F entry) {
    auto future = std::async(std::launch::async, entry);
    for (int i = 0; i < 2000; ++i) {
      if (future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
        break;
      Run(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return future.get();
  }
  // Line 0 on the memory-window board at 1 Mbit/s, started through the
  // library, with echoing devices `ids`.
  void Bus(std::initializer_list<std::uint8_t> ids) {
    for (std::uint8_t id : ids) {
      host::CanOpenConfig config;
      config.bus = kCanBus;
      config.nodeId = id;
      devices_.push_back(std::make_unique<host::CanOpenDevice>(config));
    }
    ASSERT_EQ(CBHWDEF(0, kCanMemoryWindow, kWindowIrq, 0, kWindowBase), PlcTrue);
    ASSERT_EQ(CBUSINST(0, 1000, 50), PlcTrue);
    ASSERT_EQ(CBUSRUN(0), PlcTrue);
    Run(5);
    ASSERT_EQ(Line(0).running, 1);
  }
  std::uint16_t Install(std::uint8_t id, std::uint16_t kind = 0) {
    return InPlcThread([=] { return CBDEVINS(0, kind, id, 50); });
  }

  std::vector<std::unique_ptr<host::CanOpenDevice>> devices_;
};
