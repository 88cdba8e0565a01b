// The I/O management against the CANopen client and master in-process:
// tables built from "CommConf" trees, the steps on exact-size segments (so
// that ASan sees any byte outside them), the messages the steps post to the
// master, and simulated CiA 301 devices echoing through the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "plclink/fieldio/canopen_client/remote_inputs.h"
#include "tests/plclink/fieldio/io_management_fixture.h"

namespace {

TEST_F(IoManagementTest, BuildRules) {
  // A first child of another type builds nothing; the name is written all
  // the same.
  Configure({Node(100, {Param(1, 0), Param(2, 5), Param(3, 1)})}, 7);
  EXPECT_STREQ(IoManagement.name, "IoManagmentData");
  EXPECT_EQ(Count(IoManagement.inputs), 0);

  FbSystemCurrent()->stationNodeId = 3;
  NodeSpec zeroed = Node(100, {Param(3, 2), Param(1, 1), {2, {9}}}, 16);
  zeroed.inputSize = 8 * 16;
  zeroed.memoryAddress = 8 * 4;
  zeroed.memorySize = 8 * 8;
  Configure({
      zeroed,
      Node(64000, {Param(1, 1), Param(2, 1), Param(3, 0)}, 0, 0),  // buffer 0, elements 0..7
      Node(64000, {Param(1, 2), Param(2, 1), Param(3, 1)}, 0, 32), // buffer 1, elements 8..15
      Node(64000, {Param(1, 1), Param(2, 0)}, 0, 64),              // station 3: buffer 4
      Node(64000, {Param(1, 0), Param(2, 1)}, 0, 96),              // buffer -1
      Node(64001, {Param(1, 2), Param(2, 99), Param(3, 9)}),       // node cut to 64, half to 1: 127
      Node(64002, {Param(7, 128)}),                                // no buffer 128
      Node(64004, {Param(7, 255)}, 0, 128),
      Node(64005, {Param(1, 256)}),
      Node(64003, {}),                         // no parameters
      Node(100, {Param(1, 0)}, 250),           // 8 bytes from 250: past I
      Node(101, {Param(1, 0)}, 0, 252),        // past Q
      Node(64003, {Param(1, 2)}, 0xFFFFFFF0u), // an offset that wraps
      Node(10004, {Param(1, 2), Param(2, 7), Param(3, 4)}, 200, 4),
      Node(4711, {Param(1, 0)}),
  });
  const IoEntry *in = IoManagement.inputs;
  const IoEntry *out = IoManagement.outputs;
  ASSERT_EQ(Count(in), 3);
  ASSERT_EQ(Count(out), 5);
  // Parameters by number; one byte of data is zero-extended.
  EXPECT_EQ(in[0].lineOrBuffer, 1u);
  EXPECT_EQ(in[0].node, 9u);
  EXPECT_EQ(in[0].pdoOrHalf, 2u);
  EXPECT_EQ(in[0].segmentOffset, 16u);
  EXPECT_EQ(in[0].data, nullptr);
  EXPECT_EQ(std::count(i_.begin() + 16, i_.begin() + 32, 0), 16);
  EXPECT_EQ(i_[15], 0xEE);
  EXPECT_EQ(i_[32], 0xEE);
  EXPECT_EQ(std::count(m_.begin(), m_.end(), 0), 8);
  EXPECT_EQ(m_[4], 0);
  EXPECT_EQ(+in[0].memorySize, 8);
  EXPECT_EQ(in[1].type, kIoRemoteWordsIn);
  EXPECT_EQ(in[1].lineOrBuffer, 127u);
  EXPECT_EQ(in[1].data, RemoteWordInputs[127] + 8);
  EXPECT_EQ(in[2].type, kIoCanModule);
  EXPECT_EQ(in[2].pdoOrHalf, 1u); // the third parameter is not read
  const struct {
    std::uint32_t buffer, half;
    std::uint16_t node;
  } halves[] = {{0, 0, 1}, {1, 1, 1}, {4, 0, 0}};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(out[n].lineOrBuffer, halves[n].buffer) << n;
    RemoteOutputRecord *block = IoManagement.RemoteWordOutputs[halves[n].buffer];
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(out[n].data, block + 8 * halves[n].half) << n;
    EXPECT_EQ(+block[8 * halves[n].half].node, halves[n].node) << n;
  }
  EXPECT_EQ(out[3].type, kIoRemoteBitsOut);
  EXPECT_EQ(out[3].lineOrBuffer, 255u);
  EXPECT_EQ(out[4].type, kIoCanModule);
  EXPECT_EQ(out[4].lineOrBuffer, 2u);
  EXPECT_EQ(out[4].node, 7u);
  // A rebuild without a tree frees the remote input buffers.
  Configure({});
  EXPECT_EQ(RemoteWordInputs[127], nullptr);
  EXPECT_EQ(IoManagement.RemoteWordOutputs[0], nullptr);
}

TEST_F(IoManagementTest, FullTablesKeepTheFirst64) {
  std::vector<NodeSpec> nodes;
  for (int n = 0; n < 66; ++n)
    nodes.push_back(Node(10004, {Param(1, 0), Param(2, std::uint16_t(n + 1))}, 0, 0));
  nodes.push_back(Node(64003, {Param(1, 3)}));
  Configure(nodes);
  EXPECT_EQ(Count(IoManagement.inputs), 64);
  EXPECT_EQ(Count(IoManagement.outputs), 64);
  EXPECT_EQ(IoManagement.inputs[63].node, 64u);
  EXPECT_EQ(RemoteWordInputs[3], nullptr);
}

TEST_F(IoManagementTest, RemoteOutputsSendChangedElements) {
  Open();
  Configure({Node(64002, {Param(1, 5)}, 0, 0), Node(64004, {Param(1, 200)}, 0, 64),
             Node(64000, {Param(1, 2), Param(2, 1), Param(3, 1)}, 0, 100)});
  // The first step sends every element once.
  QWord(4 * 3, 0xCAFE);
  Outputs();
  AnswerList first = Posted();
  ASSERT_EQ(first.size(), 16u + 16u + 8u);
  EXPECT_EQ(first[0], Remote(0 | 16, 5, 0, 64));
  EXPECT_EQ(first[3], Remote(3 | 16, 5, 0xCAFE, 64));
  EXPECT_EQ(first[16], Remote(0, 200, 0, 64));
  EXPECT_EQ(first[32], Remote(8 | 16, 1, 0, 1));
  EXPECT_EQ(first[39], Remote(15 | 16, 1, 0, 1));
  // Unchanged: nothing; one changed word or bits: exactly those.
  Outputs();
  EXPECT_EQ(Posted(), AnswerList{});
  QWord(4 * 9, 7);
  q_[64] = 0x05;
  QWord(100 + 4, 0x11);
  Outputs();
  EXPECT_EQ(Posted(), (AnswerList{Remote(9 | 16, 5, 7, 64), Remote(0, 200, 1, 64),
                                  Remote(2, 200, 1, 64), Remote(9 | 16, 1, 0x11, 1)}));
  // A rebuild sends 0 for every non-zero output first.
  Configure({});
  EXPECT_EQ(Posted(),
            (AnswerList{Remote(3 | 16, 5, 0, 64), Remote(9 | 16, 5, 0, 64), Remote(0, 200, 0, 64),
                        Remote(2, 200, 0, 64), Remote(9 | 16, 1, 0, 1)}));
}

TEST_F(IoManagementTest, RemoteInputsAndRepeatTimers) {
  Open();
  Configure({Node(64001, {Param(1, 1), Param(2, 2), Param(3, 1)}, 0),
             Node(64005, {Param(1, 9)}, 40), Node(64002, {Param(1, 0)})});
  ASSERT_NE(RemoteWordInputs[2], nullptr);
  for (int k = 0; k < 16; ++k)
    RemoteWordInputs[2][k] = 100 + k;
  const std::uint8_t flags[16] = {1, 0, 7};
  std::memcpy(RemoteBitInputs[9], flags, 16);
  Inputs();
  std::uint32_t word;
  std::memcpy(&word, &i_[0], 4);
  EXPECT_EQ(word, 108u);
  std::memcpy(&word, &i_[28], 4);
  EXPECT_EQ(word, 115u);
  EXPECT_EQ(i_[40], 0x05);
  EXPECT_EQ(i_[41], 0x00);
  EXPECT_EQ(i_[42], 0xEE);
  // Repeat periods: out of range refused; a once-more period sends at the
  // next timer step only.
  Outputs();
  Posted();
  EXPECT_FALSE(RemoteOutputPeriodSet(true, 128, 0, 10));
  EXPECT_FALSE(RemoteOutputPeriodSet(false, 0, 16, 10));
  EXPECT_FALSE(RemoteOutputPeriodSet(true, 0, 0, 30001));
  ASSERT_TRUE(RemoteOutputPeriodSet(true, 0, 4, -1));
  RemoteOutputTimerStep();
  RemoteOutputTimerStep();
  EXPECT_EQ(Posted(), (AnswerList{Remote(4 | 16, 0, 0, 64)}));
}

TEST_F(IoManagementTest, CanEntriesResolveAndPost) {
  Open();
  FbSystemCurrent()->stationNodeId = 9;
  CanNodeTable[1][7].nodeId = 9;
  CanNodeTable[1][7].kind = kCanKindSecondSet;
  CanNodeTable[1][8].nodeId = 12;
  Configure({Node(101, {Param(1, 1), Param(2, 0), Param(3, 2)}, 0, 0),
             Node(103, {Param(1, 1), Param(2, 12), Param(3, 3)}, 0, 8),
             Node(101, {Param(1, 1), Param(2, 12), Param(3, 4)}, 0, 16),
             Node(101, {Param(1, 4), Param(2, 12), Param(3, 1)}, 0, 24),
             Node(102, {Param(1, 1), Param(2, 12), Param(3, 2)}, 0)});
  for (int n = 0; n < 24; ++n)
    q_[n] = std::uint8_t(n + 1);
  const std::uint8_t received[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  std::memcpy(CanNodeTable[1][8].pdo[3], received, 8);
  Outputs();
  Inputs();
  Outputs(); // unchanged: nothing more
  // Node 0 is the own station; a kind-6 PDO2 is stored, never posted.
  EXPECT_EQ(IoManagement.outputs[0].node, 9u);
  EXPECT_EQ(IoManagement.outputs[0].resolveState, 7u << 16 | kIoResolved);
  EXPECT_EQ(CanNodeTable[1][7].pdo[2][0], 1);
  EXPECT_EQ(CanNodeTable[1][8].pdo[4][7], 16);
  EXPECT_EQ(std::count(CanNodeTable[1][8].pdo[6], CanNodeTable[1][8].pdo[6] + 8, 0), 8);
  EXPECT_EQ(IoManagement.outputs[3].resolveState, 0u); // line 4 never resolves
  EXPECT_EQ(std::memcmp(&i_[0], received, 8), 0);
  EXPECT_EQ(Posted(), (AnswerList{{McmTxPdo3, 0x801, 8, 0x0C0B0A09, 0x100F0E0D}}));
  // The release zeroes the slots and sends zeros for the non-zero PDO3.
  Configure({});
  EXPECT_EQ(Posted(), (AnswerList{{McmTxPdo3, 0x801, 8, 0, 0}}));
  EXPECT_EQ(CanNodeTable[1][7].pdo[2][0], 0);
}

TEST_F(IoManagementTest, DevicesEchoThroughTheMaster) {
  Bus({5});
  ASSERT_EQ(Install(5), 2);
  Configure({Node(10004, {Param(1, 0), Param(2, 5)}, 8, 0),
             Node(100, {Param(1, 0), Param(2, 5), Param(3, 1)}, 40)});
  ASSERT_EQ(CBUSCMD(0, 2, 1), PlcTrue);
  Run(3);
  const std::uint8_t out[4] = {1, 2, 3, 4};
  std::memcpy(&q_[0], out, 4);
  Outputs();
  ASSERT_EQ(CBUSSYNC(0, 2), PlcTrue);
  Run(160);
  CanClientReplies();
  Inputs();
  EXPECT_EQ(devices_[0]->Outputs()[0], 1);
  EXPECT_EQ(devices_[0]->Outputs()[3], 4);
  EXPECT_EQ(i_[8], 0xFE);
  EXPECT_EQ(i_[11], 0xFB);
  EXPECT_EQ(std::memcmp(&i_[8], &i_[40], 8), 0);
}

} // namespace
