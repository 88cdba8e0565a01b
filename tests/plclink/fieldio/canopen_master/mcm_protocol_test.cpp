// The CANopen protocol of the master on the bus: NMT, SYNC and the PDOs it
// spreads, PDO reception, the SDO client, node guarding and heartbeat in
// both directions, and the SDO server of the own node. A raw node plays
// the devices; the expected frames are written as `candump -L` frame texts
// from the CANopen rules (COB-IDs, command specifiers, abort codes).
#include <gtest/gtest.h>

#include <cstring>

#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/plc_memories.h"
#include "tests/plclink/fieldio/canopen_master/mcm_command_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using Answers_ = std::vector<McmAnswer>;

class McmProtocolTest : public McmCommandTest, public testing::WithParamInterface<int> {
protected:
  // A PDO buffer object of `size` bytes; its handle.
  std::uint16_t Buffer(std::uint16_t index, std::uint8_t *data, std::uint16_t size = 8) {
    std::uint16_t handle = 0;
    EXPECT_EQ(FbObjectAdd(index, size, FbAddressOf(data), &handle), kFbDone);
    return handle;
  }
  // Every frame each ms while the master cycles, with the ms it came in.
  std::vector<std::pair<unsigned, std::string>> Watch(unsigned ms) {
    std::vector<std::pair<unsigned, std::string>> out;
    for (unsigned t = 1; t <= ms; ++t) {
      Run(1);
      for (const std::string &f : Frames(0))
        out.push_back({t, f});
    }
    return out;
  }
};

TEST_P(McmProtocolTest, NmtCommandsAndBootUp) {
  RunLine(std::uint16_t(GetParam()));
  Install(5);
  Install(6);
  Post(McmErrProtInit, 0x100, 0, 0, Mailbox()); // no supervision: the target only
  Post(McmNmtCommand, 0x100, 0x01, 1);
  EXPECT_EQ(Frames(), (Strings{"000#0105"}));
  EXPECT_EQ(Answers(), (Answers_{State(1, 1, 5, 5)}));
  Post(McmNmtCommand, 0, 0x80, 0); // all: only node 5 was operational
  EXPECT_EQ(Frames(), (Strings{"000#8000"}));
  EXPECT_EQ(Answers(), (Answers_{State(1, 1, 127, 5)}));
  Post(McmNmtCommand, 0x200, 0x81, 1);
  EXPECT_EQ(Frames(), (Strings{"000#8106"}));
  EXPECT_EQ(Answers(), (Answers_{State(2, 1, 0, 6)}));
  EXPECT_EQ(Line(0).nodes[2].nmtState, 127);
  Post(McmNmtCommand, 0x200, 0x01, 1);
  Frames();
  Receive(0x706, {0x00}); // boot-up
  EXPECT_EQ(Answers(), (Answers_{State(2, 1, 5, 6), State(2, 0, 127, 6)}));
  EXPECT_EQ(Line(0).nodes[2].nmtState, 127);
  // Another master starts the own node.
  Receive(0x000, {0x01, 32});
  EXPECT_EQ(Line(0).nodes[0].nmtState, 5);
  EXPECT_EQ(Answers(), (Answers_{State(0, 1, 5, 32)}));
  Receive(0x000, {0x01, 33});
  EXPECT_TRUE(Answers().empty());
}

TEST_P(McmProtocolTest, SyncSpreadsTheDevicesPdos) {
  const bool slow = GetParam() == 3;
  RunLine(std::uint16_t(GetParam()), 100);
  std::uint8_t out5[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out6[8] = {0xA0, 0, 0, 0, 0, 0, 0, 0xA7};
  Install(5);
  Install(6);
  Post(McmNodePdoSetup1, 0x100, 0, 0, Buffer(24201, out5));
  Post(McmNodePdoSetup1, 0x200, 0, 0, Buffer(24202, out6));
  Post(McmNmtCommand, 0, 1, 0);
  Frames();
  Post(McmSync, 0, 2);
  // The SYNC every 100 ms; the PDOs due 49 ms after it, two frame times
  // apart (2 ms at 125 kbit/s, 0.2 ms at 1 Mbit/s), served on the ticks.
  std::vector<std::pair<unsigned, std::string>> seen;
  std::vector<std::uint64_t> due;
  for (unsigned t = 1; t <= 260; ++t) {
    const std::uint64_t before = Line(0).nodes[1].pdoSendTime;
    Run(1);
    const std::uint64_t now = FbSystemTime(), after = Line(0).nodes[1].pdoSendTime;
    if (after != 0 && after != before) {
      due.push_back(after - now);
      due.push_back(Line(0).nodes[2].pdoSendTime - now);
    }
    for (const std::string &f : Frames(0))
      seen.push_back({t, f});
  }
  EXPECT_EQ(due, (std::vector<std::uint64_t>{490, slow ? 510u : 492u, 490, slow ? 510u : 492u}));
  const Strings order = {"080#", "205#0102030405060708", "206#A0000000000000A7"};
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].second, order[i % 3]) << i;
  EXPECT_EQ(seen[3].first - seen[0].first, 100u);
  EXPECT_NEAR(seen[1].first - seen[0].first, 49, 1);
  EXPECT_NEAR(seen[2].first - seen[0].first, slow ? 51 : 50, 1);
  // SYNC on demand, and every operational device's PDOs again.
  Post(McmSync, 0, 3);
  Post(McmSync, 0, 4);
  EXPECT_EQ(Frames(), (Strings{"080#", "205#0102030405060708", "206#A0000000000000A7"}));
  FbObjectDelete(24201);
  FbObjectDelete(24202);
}

INSTANTIATE_TEST_SUITE_P(BitRates, McmProtocolTest, testing::Values(0, 3),
                         [](const testing::TestParamInfo<int> &p) {
                           return p.param == 0 ? std::string("At1Mbit") : std::string("At125kbit");
                         });

using McmPdoTest = McmProtocolTest;

TEST_F(McmPdoTest, ReceivedPdosReachObjectsAndTargets) {
  RunLine();
  std::uint8_t in1[8] = {}, in2[8] = {}, small[4 + 4] = {};
  Install(5, 10);
  Post(McmNodePdoSetup1, 0x100, 0, Buffer(24251, in1), 0);
  Post(McmNodePdoSetup2, 0x100, 0, Buffer(24651, in2), Mailbox());
  Post(McmNodePdoSetup3, 0x100, 0, 0, Mailbox());
  Post(McmNodePdoSetup4, 0x100, 0, 0, Mailbox());
  Receive(0x185, {1, 2, 3, 4, 5, 6, 7, 8}); // pre-operational: nothing
  EXPECT_EQ(in1[0], 0);
  Post(McmNmtCommand, 0x100, 1, 1);
  Frames();
  Receive(0x185, {1, 2, 3, 4, 5, 6, 7, 8});
  Receive(0x285, {0x11, 0x22, 0, 0, 0, 0, 0, 0});
  Receive(0x385, {0x31, 0, 0, 0, 0, 0, 0, 0x38});
  Receive(0x485, {0x41, 0, 0, 0, 0, 0, 0, 0});
  const std::uint8_t want1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(in1, want1, 8), 0);
  EXPECT_EQ(in2[0], 0x11);
  EXPECT_EQ(Answers(), (Answers_{{McmRxPdo2, 0x100, 8, 0x2211, 0},
                                 {McmRxPdo3, 0x100, 8, 0x31, 0x38000000},
                                 {McmRxPdo4, 0x100, 8, 0x41, 0}}));
  // An object smaller than 8 bytes is skipped.
  Post(McmNodePdoSetup1, 0x100, 0, Buffer(24252, small, 4), 0);
  Receive(0x185, {9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[4], 0);
  // The own node's PDO1 once it is operational, and a SYNC it answers.
  std::uint8_t ownIn[8] = {}, ownOut[8] = {0xC0, 0, 0, 0, 0, 0, 0, 0xC7};
  Post(McmNodePdoSetup1, 0, 0, Buffer(24200, ownIn), Buffer(24300, ownOut));
  Post(McmSetSyncListener, 0, 0, 0, Mailbox());
  Receive(0x080, {});
  Receive(0x220, {0xEE});
  EXPECT_EQ(ownIn[0], 0);
  EXPECT_TRUE(Answers().empty());
  EXPECT_TRUE(Frames().empty());
  Receive(0x000, {0x01, 0x00});
  Receive(0x220, {0xEE});
  EXPECT_EQ(ownIn[0], 0xEE);
  Receive(0x080, {});
  EXPECT_EQ(Answers(), (Answers_{{McmSyncReceived, 0, 0, 0, 0}}));
  EXPECT_EQ(Frames(), (Strings{"1A0#C0000000000000C7"}));
  for (std::uint16_t i : {24251, 24651, 24252, 24200, 24300})
    FbObjectDelete(i);
}

TEST_F(McmPdoTest, TransmitPdosTelegramsGroupAndExchange) {
  RunLine();
  Install(5, 10);
  Install(6, 7);
  Post(McmNmtCommand, 0, 1, 0);
  Frames();
  Post(McmTxPdo1, 0x100, 2, 0x04030201, 0x08070605);
  Post(McmTxPdo2, 0x100, 255, 0x04030201, 0x08070605); // length 255 counts as 8
  Post(McmTxPdo3, 0x100, 0, 0, 0);
  Post(McmTxPdo4, 0x200, 1, 0xAB, 0); // kind 7 has no PDO4
  Post(McmTxTelegram, 0, 0x1000 | 0x705 | 0x800, 0, 0);
  Post(McmTxTelegram, 0, 0x3123, 0x11223344, 0x55667788);
  Post(McmGroupPdo2, 0, 255, 0x44332211, 0x88776655); // kind-7 devices
  Post(McmGroupPdo2, 0, 0, 1, 0);                     // the own node, started with all
  Post(McmExchangeSend, 0, 0, 0xFFFFFF0A, 0x04030201);
  EXPECT_EQ(Frames(), (Strings{"205#0102", "305#0102030405060708", "405#", "705#R1", "123#112233",
                               "286#1122334455667788", "2A1#0100000000000000", "440#02FFFF"}));
  Post(McmSetExchangeListener, 0, 0, 0, Mailbox());
  Receive(0x440, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(Answers(), (Answers_{{McmExchangeReceived, 0, 8, 0x04030201, 0x08070605}}));
}

using McmSdoClientTest = McmProtocolTest;

TEST_F(McmSdoClientTest, ExpeditedWritesReadsAbortsAndTimeOuts) {
  RunLine();
  Install(5, 0, 100);
  Post(McmSdoWrite1, 0x100, 7, 0x1234, 0x021600);
  EXPECT_EQ(Frames(), (Strings{"605#2F00160234000000"}));
  // A second request while one is pending is refused at once.
  Post(McmSdoRead, 0x100 | 0x8000, 8, 0, 0x1000);
  EXPECT_EQ(Answers(), (Answers_{{McmSdoReadDone, 0x8100, 8, 0, 0xFFFF}}));
  Receive(0x585, {0x60, 0x00, 0x16, 0x02, 0, 0, 0, 0});
  EXPECT_EQ(Answers(), (Answers_{{McmSdoWriteDone, 0x100, 7, 0, 0}}));

  struct Case {
    std::uint16_t code;
    std::uint32_t value, index;
    const char *request;
    std::vector<std::uint8_t> answer;
    McmAnswer expected;
  };
  const Case cases[] = {
      {McmSdoWrite2,
       0xABCD1234,
       0x011017,
       "605#2B17100134120000",
       {0x60, 0x17, 0x10, 0x01},
       {McmSdoWriteDone, 0x100, 1, 0, 0}},
      {McmSdoWrite4,
       0x12345678,
       0x006200,
       "605#2300620078563412",
       {0x80, 0x00, 0x62, 0x00, 0x00, 0x00, 0x02, 0x06},
       {McmSdoWriteDone, 0x100, 1, 0, 0x06020000}},
      {McmSdoRead,
       0,
       0x1001,
       "605#4001100000000000",
       {0x4F, 0x01, 0x10, 0x00, 0x05, 0xEE, 0xEE, 0xEE},
       {McmSdoReadDone, 0x100, 1, 0x05, 0}},
      {McmSdoReadAlt,
       0,
       0x1017,
       "605#4017100000000000",
       {0x4B, 0x17, 0x10, 0x00, 0xF4, 0x01, 0xEE, 0xEE},
       {McmSdoReadDone, 0x100, 1, 500, 0}},
      {McmSdoReadAlt2,
       0,
       0x1000,
       "605#4000100000000000",
       {0x42, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00},
       {McmSdoReadDone, 0x100, 1, 0x000F0191, 0}},
      {McmSdoRead,
       0,
       0x1008,
       "605#4008100000000000",
       {0x80, 0x08, 0x10, 0x00, 0x00, 0x00, 0x01, 0x06},
       {McmSdoReadDone, 0x100, 1, 0, 0x06010000}},
  };
  for (const Case &c : cases) {
    Post(c.code, 0x100, 1, c.value, c.index);
    EXPECT_EQ(Frames(), (Strings{c.request})) << c.request;
    node_->Send([&] {
      host::CanBusFrame f = BusFrame(0x585, {});
      f.dlc = 8;
      std::copy(c.answer.begin(), c.answer.end(), f.data);
      return f;
    }());
    host::ClockAdvance(1);
    Cycle();
    EXPECT_EQ(Answers(), (Answers_{c.expected})) << c.request;
  }

  // Segmented and 3-byte answers are left to the time-out.
  for (std::uint8_t command : {0x41, 0x47}) {
    Post(McmSdoRead, 0x100, 9, 0, 0x1008);
    Receive(0x585, {command, 0x08, 0x10, 0x00, 0x10, 0, 0, 0});
    Run(99);
    EXPECT_TRUE(Answers().empty());
    Run(1);
    EXPECT_EQ(Answers(), (Answers_{{McmSdoReadDone, 0x100, 9, 0, 0xFFFE}})) << int(command);
  }
  Post(McmSdoWrite1, 0x100, 10, 1, 0x2000);
  Run(101);
  EXPECT_EQ(Answers(), (Answers_{{McmSdoWriteDone, 0x100, 10, 0, 0xFFFE}}));
  // Without a time-out a request stays pending until cleared.
  Install(6);
  Post(McmSdoRead, 0x200, 11, 0, 0x1000);
  Run(500);
  Post(McmSdoRead, 0x200, 12, 0, 0x1000);
  EXPECT_EQ(Answers(), (Answers_{{McmSdoReadDone, 0x200, 12, 0, 0xFFFF}}));
  Post(McmSdoClear, 0x200);
  Frames();
  Post(McmSdoRead, 0x200, 13, 0, 0x1000);
  EXPECT_EQ(Frames(), (Strings{"606#4000100000000000"}));
  EXPECT_TRUE(Answers().empty());
}

TEST_F(McmSdoClientTest, TopByteDevicesAndSdoVariant) {
  RunLine();
  Post(McmNodeInstall, 0, 7 | 1 << 8, 1); // kind 1, SDO variant 1
  Post(McmSdoRead, 0x100, 1, 0, 0x2000);
  EXPECT_EQ(Frames(), (Strings{"647#4000200000000000"}));
  Receive(0x5C7, {0x4F, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x12});
  Post(McmSdoRead, 0x100, 2, 0, 0x2000);
  Receive(0x5C7, {0x4B, 0x00, 0x20, 0x00, 0x00, 0x00, 0x34, 0x12});
  EXPECT_EQ(Answers(),
            (Answers_{{McmSdoReadDone, 0x100, 1, 0x12, 0}, {McmSdoReadDone, 0x100, 2, 0x1234, 0}}));
}

using McmGuardTest = McmProtocolTest;

TEST_F(McmGuardTest, GuardedDeviceSilentThenBack) {
  RunLine();
  Install(5);
  Post(McmErrProtInit, 0x100, 0x8000 | 3, 100, Mailbox());
  Frames();
  // Requests every 100 ms, one cycle after they fall due.
  auto seen = Watch(310);
  Strings frames;
  for (auto &f : seen)
    frames.push_back(f.second);
  EXPECT_EQ(frames, (Strings{"705#R1", "705#R1", "705#R1", "705#R1"}));
  EXPECT_EQ(Answers(), (Answers_{State(1, 4, 127, 5)}));
  Watch(300);
  EXPECT_TRUE(Answers().empty()); // reported once
  Receive(0x705, {0x7F});
  EXPECT_EQ(Answers(), (Answers_{State(1, 5, 127, 5)}));
  // Answers with the toggle alternating keep it quiet; a wrong toggle is
  // ignored.
  Receive(0x705, {0xFF});
  Receive(0x705, {0xFF});
  Receive(0x705, {0x7F});
  EXPECT_TRUE(Answers().empty());
  // Started: the state the answers confirm.
  Post(McmNmtCommand, 0x100, 1, 1);
  Receive(0x705, {0x85});
  EXPECT_EQ(Answers(), (Answers_{State(1, 1, 5, 5)}));
  // A node that keeps answering another state is reported after two.
  Post(McmNmtCommand, 0x100, 0x80, 1);
  Receive(0x705, {0x05});
  Receive(0x705, {0x85});
  EXPECT_EQ(Answers(), (Answers_{State(1, 4, 5, 5, 1)}));
}

TEST_F(McmGuardTest, HeartbeatConsumerAndProducer) {
  RunLine();
  Install(5);
  Post(McmErrProtInit, 0x100, 0, 500, Mailbox());
  Run(200);
  Receive(0x705, {0x7F});
  Run(499);
  EXPECT_TRUE(Answers().empty());
  Run(3);
  EXPECT_EQ(Answers(), (Answers_{State(1, 4, 127, 5)}));
  Run(1000);
  EXPECT_TRUE(Answers().empty());
  Receive(0x705, {0x05});
  EXPECT_EQ(Answers(), (Answers_{State(1, 5, 5, 5)}));
  EXPECT_EQ(Line(0).nodes[1].nmtState, 5);
  // The own node's heartbeat, carrying its state.
  Frames();
  Post(McmErrProtInit, 0, 0, 200, Mailbox());
  auto seen = Watch(450);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, "720#7F");
  EXPECT_NEAR(seen[0].first, 201, 1);
  EXPECT_EQ(seen[1].first - seen[0].first, 200u);
}

TEST_F(McmGuardTest, OwnNodeGuardedByAnotherMaster) {
  RunLine();
  Post(McmErrProtInit, 0, 0x8000 | 2, 100, Mailbox());
  Receive(0x720, {}, true);
  Run(2);
  Receive(0x720, {}, true);
  Run(2);
  EXPECT_EQ(Frames(), (Strings{"720#7F", "720#FF"}));
  Run(200);
  EXPECT_EQ(Answers(), (Answers_{State(0, 2, 127, 32)}));
  Receive(0x720, {}, true);
  Run(2);
  EXPECT_EQ(Answers(), (Answers_{State(0, 3, 127, 32)}));
  EXPECT_EQ(Frames(), (Strings{"720#7F"}));
  // Record 0 free: reason 6 on every pass.
  Events();
  Post(McmNodeUninstall, 0);
  EXPECT_EQ(Events(), (std::vector<McmEvent>{{24000, 0, 0, 6}}));
}

} // namespace
