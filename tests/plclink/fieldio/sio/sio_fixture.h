#pragma once
// The serial I/O block in a framework of its own on the manual clock, with a
// peer on the far end of each pseudo-terminal COM port.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/win32_files.h"
#include "plclink/fieldio/sio/sio_block.h"
#include "plclink/kernel/fb_framework.h"
#include "sio_framework.h"
#include "tests/host/serial/port_probe.h"
#include "tests/host/serial/serial_peer.h"

namespace siotest {

using serialtest::Peer;
using serialtest::PortIsFree;

struct EventSeen {
  std::uint16_t code;
  std::uint8_t channel;
  std::uint16_t value;
  std::uint32_t number;
};

class SioBlock : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    block_ = SioFrameworkStart();
    ASSERT_NE(block_, nullptr);
    FbMailboxInit(&replies_);
    Ticks(3);
    FbEventLogClear();
  }
  void TearDown() override {
    FbMailboxRelease(&replies_);
    EXPECT_TRUE(SioFrameworkStop());
  }

  void Ticks(int n) { host::ClockAdvance(std::uint64_t(n)); }
  void Send(std::uint16_t code, std::uint16_t a, std::uint16_t b = 0, std::uint32_t c = 0,
            std::uint32_t d = 0) {
    ASSERT_EQ(FbMessageSend(block_, code, a, b, c, d), 1);
    Ticks(1);
  }
  void Open(std::uint16_t a, std::uint32_t d = 3 | 8 << 16) { Send(kSioOpen, a, 0, 0, d); }
  void SendBytes(std::uint16_t a, const std::string &bytes) {
    std::uint32_t cd[2] = {};
    std::memcpy(cd, bytes.data(), bytes.size());
    Send(kSioSend, a, std::uint16_t(bytes.size()), cd[0], cd[1]);
  }
  // A receive request and its answer (b, bytes).
  std::pair<int, std::string> Receive(std::uint16_t a) {
    Send(kSioReceiveRequest, a, 0, 0, std::uint32_t(reinterpret_cast<std::uintptr_t>(&replies_)));
    FbMessage answer{};
    if (!FbMessageGet(&replies_, &answer) || answer.code != kSioReceiveAnswer)
      return {-1, ""};
    char bytes[8];
    std::memcpy(bytes, &answer.c, 4);
    std::memcpy(bytes + 4, &answer.d, 4);
    return {answer.b, std::string(bytes, 8)};
  }
  SioChannel &Channel(int index) { return SioBlockDataGet()->channels[index]; }
  std::uint16_t Status(int index) { return Channel(index).status; }
  std::vector<EventSeen> Events() {
    std::vector<EventSeen> seen;
    FbEventLogEntry entry;
    while (FbEventLogRead(&entry) == kFbDone)
      seen.push_back({entry.code, entry.byteParameter, entry.wordParameter, entry.data});
    return seen;
  }
  // Reads count bytes at the peer while the clock moves the line.
  std::string PeerRead(Peer &peer, std::size_t count, int rounds = 2000) {
    std::string got;
    for (int i = 0; i < rounds && got.size() < count; ++i) {
      Ticks(10);
      for (std::uint8_t byte : peer.Read(count - got.size(), 1))
        got += char(byte);
    }
    return got;
  }
  // Lets the line deliver the peer's bytes to the port.
  void LineSettle() {
    for (int i = 0; i < 50; ++i) {
      Ticks(2);
      Sleep(0);
    }
  }
  // Lets the line deliver until `count` bytes wait in the channel's receive
  // ring: the peer's bytes cross a real pseudo-terminal, so on a loaded
  // machine no fixed number of ticks is enough (the bound is a watchdog).
  void LineSettle(int channel, std::size_t count) {
    for (int i = 0; i < 5000 && Channel(channel).receive.fill < count; ++i) {
      Ticks(2);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  FbInstance *block_ = nullptr;
  FbInstance replies_{};
};

} // namespace siotest
