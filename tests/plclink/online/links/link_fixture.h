#pragma once
// Link A under test, polled in the test's own thread on the manual clock, and
// the client at the far end of its TCP port or pseudo-terminal. Whenever the
// client waits for the panel, the clock moves on a few milliseconds and the
// link is polled once.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "link_fakes.h"
#include "tools/plcclient/link_a_client.h"

enum class Wire { kTcp, kSerial };

class LinkFixture : public ::testing::Test {
protected:
  void SetUp() override { Start(Wire::kTcp); }
  void TearDown() override;

  void Start(Wire wire, std::uint8_t comPort = 1);
  // A new client on the link (the old one, if any, is closed first).
  void Connect();
  void Disconnect();
  // Moves the clock on by ms in small steps, polling the link at each.
  void Run(std::uint32_t ms);
  // Polls until the link holds `bytes` of an unfinished frame.
  void WaitUntilHeld(std::uint32_t bytes);
  // The next frame the client receives, or false after the time-out.
  bool Next(plcclient::Frame &frame, std::uint32_t timeoutMs = 1000);
  // Sends blocks first..last of a request of `request` without the last
  // flag unless the block really is the last, reading each acknowledgement.
  void SendBlocks(const std::vector<std::uint8_t> &request, unsigned first, unsigned last);

  Wire wire_ = Wire::kTcp;
  std::string folder_;
  std::unique_ptr<plcclient::Transport> transport_;
  std::unique_ptr<plcclient::LinkAClient> client_;
};

// A pacer on the manual clock that also lets real time pass while the
// client waits: frames the panel sends in a row without hearing from the
// client wait for the client's acknowledgement of the first (Nagle's rule),
// which comes in real time. step polls the link.
plcclient::Pacer PatientPacer(std::function<void()> step);

// Real time for one test: a link looks for a streaming download's next
// block only while the clock runs in real time. The next test's SetUp
// chooses manual time again.
struct RealTime {
  RealTime();
  ~RealTime();
};

// Sends the stream once for every place it can be cut, in two writes with
// the link polled (poll) between them, and then runs check; the dispatcher's
// requests start empty each time.
void ForEachCut(plcclient::LinkClient &client, const std::vector<std::uint8_t> &stream,
                const std::function<void()> &poll, const std::function<void()> &check);
// The same for the given places only.
void ForEachCut(plcclient::LinkClient &client, const std::vector<std::uint8_t> &stream,
                const std::vector<std::size_t> &cuts, const std::function<void()> &poll,
                const std::function<void()> &check);

// count bytes that never begin a frame (no 0x55 or 0xAA), first byte `code`.
std::vector<std::uint8_t> RequestBytes(std::uint8_t code, std::size_t count);
