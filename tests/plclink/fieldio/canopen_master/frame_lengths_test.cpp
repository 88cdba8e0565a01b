// Received frames keep the length their sender gave them. A raw node plays
// frames as the frame log writes them: every kind of frame the master
// receives, cut to each length from 0 to 8, and short PDOs after long ones
// through the controller's receive FIFO to everything that reads them
// (CBRXPDO, the I/O entries, a remote station's data). Bytes past a
// frame's length read as 0; frames shorter than their protocol's layout
// (an NMT command 2 bytes, SDO 8, a guarding answer or boot-up 1) are
// dropped whole, as a CiA 301 node drops them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hw/can/can_log.h"
#include "plclink/fieldio/canopen_client/remote_inputs.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/plc_memories.h"
#include "tests/plclink/fieldio/io_management_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using Answers_ = std::vector<McmAnswer>;

// A frame text cut to its first n data bytes: "285#112233..." -> "285#1122".
std::string Cut(const std::string &frame, unsigned n) {
  return frame.substr(0, frame.find('#') + 1 + 2 * n);
}

// The 8 data bytes of a frame text, 0 past its length.
struct Bytes8 {
  std::uint8_t b[8] = {};
  std::uint32_t Le(int at) const {
    std::uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  }
};
Bytes8 DataOf(const std::string &frame) {
  host::CanLogLine line;
  EXPECT_TRUE(host::CanLogParseLine("(0.000000) can0 " + frame, &line)) << frame;
  Bytes8 out;
  std::memcpy(out.b, line.frame.data, line.frame.DataBytes());
  return out;
}

// Line 0 running with node 5 of kind 10 (PDO1..PDO4 on 0x185, 0x285, 0x385,
// 0x485), its PDO1 and the own node's into objects, its PDO2..PDO4, the
// SYNC, the exchange frames and the node states to the test's mailbox;
// every node operational, no program loaded.
class FrameLengthTest : public McmCommandTest {
protected:
  void SetUp() override {
    McmCommandTest::SetUp();
    RunLine();
    CodeStateWord = kCodeNoProgram;
    ASSERT_EQ(Install(5, 10), 1);
    Post(McmNodePdoSetup1, 0x100, 0, Object(kDeviceObject, device_), 0);
    for (std::uint16_t code : {McmNodePdoSetup2, McmNodePdoSetup3, McmNodePdoSetup4})
      Post(code, 0x100, 0, 0, Mailbox());
    Post(McmNodePdoSetup1, 0, 0, Object(kOwnObject, own_), 0);
    Post(McmSetExchangeListener, 0, 0, 0, Mailbox());
    Post(McmSetSyncListener, 0, 0, 0, Mailbox());
    Post(McmErrProtInit, 0x100, 0, 0, Mailbox()); // the node states' target, no supervision
    Receive(0x000, {0x01, 0x00});
    Answers();
    Frames();
  }
  void TearDown() override {
    FbObjectDelete(kDeviceObject);
    FbObjectDelete(kOwnObject);
    McmCommandTest::TearDown();
  }
  static std::uint16_t Object(std::uint16_t index, std::uint8_t *data) {
    std::uint16_t handle = 0;
    EXPECT_EQ(FbObjectAdd(index, 8, FbAddressOf(data), &handle), kFbDone);
    return handle;
  }

  static constexpr std::uint16_t kDeviceObject = 24251, kOwnObject = 24250;
  std::uint8_t device_[8] = {}, own_[8] = {};
};

TEST_F(FrameLengthTest, EachKindOfReceivedFrameWithLengths0To8) {
  // The device's SDO client request, left pending until a whole answer.
  Post(McmSdoWrite1, 0x100, 7, 1, 0x1000);
  EXPECT_EQ(Frames(), (Strings{"605#2F00100001000000"}));
  for (unsigned n = 0; n <= 8; ++n) {
    SCOPED_TRACE(testing::Message() << "length " << n);
    const auto play = [&](const char *frame) {
      Play({Cut(frame, n)});
      return DataOf(Cut(frame, n));
    };
    // NMT: node 5 to pre-operational, then started again.
    play("000#8005000000000000");
    EXPECT_EQ(Answers(), (n >= 2 ? Answers_{State(1, 1, 127, 5)} : Answers_{}));
    Receive(0x000, {0x01, 0x05});
    Answers();
    // SYNC: of any length; the own node answers with its PDO1.
    play("080#0102030405060708");
    EXPECT_EQ(Answers(), (Answers_{{McmSyncReceived, 0, 0, 0, 0}}));
    EXPECT_EQ(Frames(), (Strings{"1A0#0000000000000000"}));
    // Exchange frames and PDO2..PDO4: b is the length, c and d the bytes.
    Bytes8 d = play("440#0102030405060708");
    EXPECT_EQ(Answers(), (Answers_{{McmExchangeReceived, 0, std::uint16_t(n), d.Le(0), d.Le(4)}}));
    const struct {
      const char *frame;
      std::uint16_t code;
    } pdos[] = {{"285#2122232425262728", McmRxPdo2},
                {"385#3132333435363738", McmRxPdo3},
                {"485#4142434445464748", McmRxPdo4}};
    for (const auto &p : pdos) {
      d = play(p.frame);
      EXPECT_EQ(Answers(), (Answers_{{p.code, 0x100, std::uint16_t(n), d.Le(0), d.Le(4)}}))
          << p.frame;
    }
    // PDO1 of the device and of the own node into their objects.
    std::memset(device_, 0xEE, 8);
    std::memset(own_, 0xEE, 8);
    d = play("185#A1A2A3A4A5A6A7A8");
    EXPECT_EQ(std::memcmp(device_, d.b, 8), 0);
    d = play("220#B1B2B3B4B5B6B7B8");
    EXPECT_EQ(std::memcmp(own_, d.b, 8), 0);
    // SDO: requests to the own node's two channels and the device's answer.
    play("620#4000100000000000");
    play("660#4000100000000000");
    play("585#6000100000000000");
    EXPECT_EQ(Frames(),
              (n == 8 ? Strings{"5A0#4300100000000000", "5E0#4300100000000000"} : Strings{}));
    EXPECT_EQ(Answers(), (n == 8 ? Answers_{{McmSdoWriteDone, 0x100, 7, 0, 0}} : Answers_{}));
    // A boot-up is its one byte 0; started again after it.
    play("705#0000000000000000");
    EXPECT_EQ(Answers(), (n >= 1 ? Answers_{State(1, 0, 127, 5)} : Answers_{}));
    Receive(0x000, {0x01, 0x05});
    Answers();
    EXPECT_TRUE(Frames().empty());
  }
}

// The readers of received PDOs after long frames filled the controller's
// receive FIFO: node 13 (kind 0: PDO1 on 0x18D, PDO2 on 0x28E, PDO3 on
// 0x30E) mapped by a 100 entry at I0 and a 10004 entry at I8, and remote
// station 64 (0x2C1) whose word buffer 5 a 64003 entry maps at I32.
class ReceivedPdoReadersTest : public IoManagementTest {};

TEST_F(ReceivedPdoReadersTest, AShortPdoAfterALongOneLeavesNoStaleByte) {
  Bus({});
  ASSERT_EQ(Install(13), 2);
  ASSERT_EQ(Install(64, kCanKindRemote), 3);
  ASSERT_EQ(CBUSCMD(0, 0, 1), PlcTrue);
  Configure({Node(100, {Param(1, 0), Param(2, 13), Param(3, 1)}, 0),
             Node(10004, {Param(1, 0), Param(2, 13)}, 8), Node(64003, {Param(1, 5)}, 32)});
  Strings script;
  for (int round = 0; round < 3; ++round) {
    for (const char *frame : {"18D#AABBCCDDEEFF0011", "28E#A1A2A3A4A5A6A7A8",
                              "30E#B1B2B3B4B5B6B7B8", "2C1#0513050044332211"})
      script.push_back(frame);
  }
  // Word 3 of buffer 5 cut after the value's first byte.
  for (const char *frame : {"18D#1122", "28E#33", "30E#", "2C1#0513050099"})
    script.push_back(frame);
  Play(script);
  CanClientReplies();
  Inputs();

  const std::uint8_t pdo1[8] = {0x11, 0x22}, pdo2[8] = {0x33}, zeros[8] = {};
  CbRxPdoRecord rx{0, 2, 1, {}, PlcTrue};
  CBRXPDO(&rx);
  EXPECT_EQ(rx.error, PlcFalse);
  EXPECT_EQ(std::memcmp(rx.data, pdo1, 8), 0);
  CbRxPdoLRecord rxl{0, 2, 2, 0, 0, PlcTrue};
  CBRXPDOL(&rxl);
  EXPECT_EQ(+rxl.data1, 0x33u);
  EXPECT_EQ(+rxl.data2, 0u);
  EXPECT_EQ(std::memcmp(&i_[0], pdo1, 8), 0);   // 100
  EXPECT_EQ(std::memcmp(&i_[8], pdo1, 8), 0);   // 10004: PDO1,
  EXPECT_EQ(std::memcmp(&i_[16], pdo2, 8), 0);  //   PDO2
  EXPECT_EQ(std::memcmp(&i_[24], zeros, 4), 0); //   and PDO3's first 4 bytes
  EXPECT_EQ(i_[28], 0xEE);
  // The cut remote word is not applied: the whole one before it stays.
  EXPECT_EQ(RemoteWordInputs[5][3], 0x11223344u);
  std::uint32_t word;
  std::memcpy(&word, &i_[32 + 12], 4);
  EXPECT_EQ(word, 0x11223344u);
}

} // namespace
