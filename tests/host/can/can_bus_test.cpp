// The in-process CAN bus on the manual clock: frame timing, arbitration,
// acknowledgement and the fault confinement rules, with raw test nodes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/hw/can/can_bus.h"
#include "host/hw/can/can_log.h"
#include "host/hw/can/can_raw_node.h"
#include "host/kernel/clock.h"
#include "tests/host/can/can_fixture.h"

namespace {

using host::CanBusFrame;

TEST(CanFrameBits, CountStuffBitsAndTheInterframeSpace) {
  // Identifier 0, no data: 19 zero bits and a CRC of 0 make 34 zeros, which
  // take a stuff bit after every fifth (6); then CRC delimiter, acknowledge
  // slot and delimiter, end of frame and interframe space (13).
  EXPECT_EQ(host::CanFrameBits(Frame(0x000, {})), 34u + 6 + 13);
  // Without stuffing a frame of n data bytes takes 47 + 8n bits; stuffing
  // adds at most one bit in four after the first.
  for (unsigned n = 0; n <= 8; ++n) {
    const CanBusFrame f = Frame(0x555, std::vector<std::uint8_t>(n, 0xA5));
    EXPECT_GE(host::CanFrameBits(f), 47 + 8 * n);
    EXPECT_LE(host::CanFrameBits(f), 47 + 8 * n + (34 + 8 * n - 1) / 4);
  }
}

class CanBusTest : public CanFixture {};

TEST_F(CanBusTest, LowestIdentifierWinsAndFramesTakeTheirBitTime) {
  host::CanRawNode a(kBus), b(kBus);
  const CanBusFrame high = Frame(0x200, {1, 2}), low = Frame(0x100, {3});
  const std::uint64_t start = host::ClockNowMs() * 1000000;
  a.Send(high);
  b.Send(low);
  host::ClockAdvance(1);
  const auto atA = a.Take(), atB = b.Take();
  ASSERT_EQ(atA.size(), 1u);
  ASSERT_EQ(atB.size(), 1u);
  EXPECT_EQ(atA[0].frame, low);
  EXPECT_EQ(atB[0].frame, high);
  // 1 Mbit/s: a microsecond a bit, back to back.
  const std::uint64_t lowEnd = start + host::CanFrameBits(low) * 1000;
  EXPECT_EQ(atA[0].timeNs, lowEnd);
  EXPECT_EQ(atB[0].timeNs, lowEnd + host::CanFrameBits(high) * 1000);
  EXPECT_EQ(Log(), (std::vector<std::string>{"can1 100#03", "can1 200#0102"}));
}

TEST_F(CanBusTest, ADataFrameWinsOverARemoteFrameOfItsIdentifier) {
  host::CanRawNode a(kBus), b(kBus), listener(kBus);
  CanBusFrame remote = Frame(0x123, {});
  remote.remote = true;
  remote.dlc = 2;
  a.Send(remote);
  b.Send(Frame(0x123, {9}));
  host::ClockAdvance(1);
  const auto seen = listener.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].frame.remote);
  EXPECT_TRUE(seen[1].frame.remote);
  EXPECT_EQ(Log(), (std::vector<std::string>{"can1 123#09", "can1 123#R2"}));
}

TEST_F(CanBusTest, AloneOnTheBusNothingCompletesAndTheErrorCounterStopsAt128) {
  host::CanRawNode a(kBus);
  a.Send(Frame(0x181, {1}));
  host::ClockAdvance(20);
  EXPECT_EQ(a.Waiting(), 1u);
  const host::CanCounters c = a.Counters();
  EXPECT_EQ(c.tec, 128u);
  EXPECT_FALSE(c.busOff);
  // Each repetition fails the same way: the log shows it once.
  EXPECT_EQ(Log(), (std::vector<std::string>{"can1 200000A0#0000000000000000"}));
  // A node that comes on line acknowledges the repeated frame.
  host::CanRawNode b(kBus);
  host::ClockAdvance(1);
  ASSERT_EQ(b.Take().size(), 1u);
  EXPECT_EQ(a.Waiting(), 0u);
  EXPECT_EQ(a.Counters().tec, 127u);
}

TEST_F(CanBusTest, DisturbedFramesRaiseTheCountersUntilBusOff) {
  host::CanRawNode a(kBus), b(kBus);
  b.Disturb(31);
  a.Send(Frame(0x222, {}));
  host::ClockAdvance(10);
  // 31 errors: 248, still sending; the 32nd frame goes through.
  EXPECT_EQ(a.Counters().tec, 247u);
  EXPECT_EQ(b.Counters().rec, 30u);
  EXPECT_EQ(b.Take().size(), 1u);

  b.Disturb(2);
  a.Send(Frame(0x222, {}));
  host::ClockAdvance(10);
  EXPECT_TRUE(a.Counters().busOff);
  EXPECT_EQ(a.Waiting(), 1u);
  EXPECT_TRUE(b.Take().empty());
  a.Restart();
  host::ClockAdvance(1);
  EXPECT_EQ(b.Take().size(), 1u);
  EXPECT_EQ(a.Counters().tec, 0u);
}

TEST_F(CanBusTest, ANodeAtAnotherRateSendsErrorFramesAndSeesOnlyErrors) {
  host::CanRawNode a(kBus), b(kBus), slow(kBus, 500000);
  a.Send(Frame(0x300, {}));
  host::ClockAdvance(1);
  EXPECT_EQ(b.Take().size(), 1u);
  EXPECT_TRUE(slow.Take().empty());
  EXPECT_EQ(slow.Counters().rec, 1u);

  slow.Send(Frame(0x100, {}));
  host::ClockAdvance(1);
  EXPECT_TRUE(b.Take().empty());
  EXPECT_GE(slow.Counters().tec, 8u);
  EXPECT_GE(b.Counters().rec, 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"can1 300#", "can1 20000088#0000020000000000"}));
}

TEST_F(CanBusTest, ASilentNodeNeitherAcknowledgesNorSends) {
  host::CanRawNode a(kBus), b(kBus);
  b.SetSilent(true);
  b.Send(Frame(0x010, {}));
  a.Send(Frame(0x020, {}));
  host::ClockAdvance(5);
  EXPECT_EQ(a.Waiting(), 1u);
  EXPECT_EQ(b.Waiting(), 1u);
  b.SetSilent(false);
  host::ClockAdvance(1);
  EXPECT_EQ(a.Waiting(), 0u);
  EXPECT_EQ(b.Waiting(), 0u);
}

} // namespace
