// Remote words and bits end to end: the I/O management's steps, the CANopen
// client and the master in-process, with simulated remote stations (device
// kind 7, host/hw/canopen/remote_station.h) on line 0 taking and sending
// the remote-data messages on their PDO2 identifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/hw/canopen/remote_station.h"
#include "plclink/fieldio/canopen_client/remote_inputs.h"
#include "tests/plclink/fieldio/io_management_fixture.h"

namespace {

using host::RemoteData;
using Messages = std::vector<RemoteData>;

RemoteData Word(std::uint16_t buffer, std::uint8_t element, std::uint32_t value) {
  return {true, element, buffer, value};
}
RemoteData Bit(std::uint16_t buffer, std::uint8_t element, std::uint32_t value) {
  return {false, element, buffer, value};
}

class IoRemoteStationTest : public IoManagementTest {
protected:
  void TearDown() override {
    IoManagementTest::TearDown();
    stations_.clear();
  }
  // Stations with these node ids on a running line 0, installed with
  // `kind` and started.
  void Stations(std::initializer_list<std::uint8_t> ids, std::uint16_t kind = kCanKindRemote) {
    for (std::uint8_t id : ids) {
      host::CanStationConfig config;
      config.bus = kCanBus;
      config.nodeId = id;
      stations_.push_back(std::make_unique<host::CanRemoteStation>(config));
    }
    Bus({});
    for (std::uint8_t id : ids)
      ASSERT_NE(Install(id, kind), 0);
    ASSERT_EQ(CBUSCMD(0, 0, 1), PlcTrue);
    Run(3);
    for (const auto &s : stations_)
      ASSERT_EQ(s->State(), 5);
  }
  host::CanRemoteStation &Station(int n) { return *stations_[n]; }
  // The PLC cycle's input side: replies drained, then the input step.
  void Cycle(unsigned ms = 5) {
    Run(ms);
    CanClientReplies();
    Inputs();
  }
  std::uint32_t IWord(std::uint32_t at) const {
    std::uint32_t v;
    std::memcpy(&v, &i_[at], 4);
    return v;
  }

  std::vector<std::unique_ptr<host::CanRemoteStation>> stations_;
};

TEST_F(IoRemoteStationTest, RemoteOutputsReachTheStationsOneMessagePerChange) {
  Stations({64, 1});
  Configure({Node(64002, {Param(1, 5)}, 0, 0), Node(64004, {Param(1, 200)}, 0, 64),
             Node(64000, {Param(1, 2), Param(2, 1), Param(3, 1)}, 0, 100),
             Node(64000, {Param(1, 1), Param(2, 1), Param(3, 0)}, 0, 132)});
  // The first step sends every element once: buffers 5 and 200 to node 64,
  // the upper half of buffer 1 and the lower half of buffer 0 to node 1
  // only.
  QWord(4 * 3, 0xCAFE);
  Outputs();
  Run(20);
  Messages first;
  for (std::uint8_t k = 0; k < 16; ++k)
    first.push_back(Word(5, k, k == 3 ? 0xCAFE : 0));
  for (std::uint8_t k = 0; k < 16; ++k)
    first.push_back(Bit(200, k, 0));
  EXPECT_EQ(Station(0).Take(), first);
  Messages half;
  for (std::uint8_t k = 8; k < 16; ++k)
    half.push_back(Word(1, k, 0));
  for (std::uint8_t k = 0; k < 8; ++k)
    half.push_back(Word(0, k, 0));
  EXPECT_EQ(Station(1).Take(), half);
  // Unchanged: nothing. Then one word, Q bits 0x0005 and one word of the
  // half: exactly those elements.
  Outputs();
  Run(5);
  EXPECT_EQ(Station(0).Take(), Messages{});
  QWord(4 * 9, 7);
  q_[64] = 0x05;
  QWord(100 + 4, 0x11);
  Outputs();
  Run(5);
  EXPECT_EQ(Station(0).Take(), (Messages{Word(5, 9, 7), Bit(200, 0, 1), Bit(200, 2, 1)}));
  EXPECT_EQ(Station(1).Take(), (Messages{Word(1, 9, 0x11)}));
  std::uint32_t v = 0;
  ASSERT_TRUE(Station(0).Word(5, 3, &v));
  EXPECT_EQ(v, 0xCAFEu);
  // A rebuild sends zeros for the non-zero outputs, and only for them.
  Configure({});
  Run(5);
  EXPECT_EQ(Station(0).Take(),
            (Messages{Word(5, 3, 0), Word(5, 9, 0), Bit(200, 0, 0), Bit(200, 2, 0)}));
  EXPECT_EQ(Station(1).Take(), (Messages{Word(1, 9, 0)}));
  ASSERT_TRUE(Station(0).Bit(200, 2, &v));
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(Station(0).Rejected(), 0u);
  EXPECT_EQ(Station(1).Rejected(), 0u);
}

TEST_F(IoRemoteStationTest, TheStationsDataComesIntoTheInputs) {
  Stations({64});
  // Buffer 1 + 2 x 2 - 3 = 2, elements 8..15 at I 0; buffer 7 at I 32;
  // bits of buffer 9 at I 96.
  Configure({Node(64001, {Param(1, 1), Param(2, 2), Param(3, 1)}, 0),
             Node(64003, {Param(1, 7)}, 32), Node(64005, {Param(1, 9)}, 96)});
  for (const RemoteData &d :
       {Word(2, 8, 0x11223344), Word(2, 15, 5), Word(2, 0, 99), Word(7, 15, 0xABCD), Word(7, 0, 1),
        Bit(9, 0, 1), Bit(9, 2, 7), Word(8, 0, 0xBAD), Bit(10, 0, 1)})
    Station(0).Send(d);
  Cycle();
  EXPECT_EQ(IWord(0), 0x11223344u);
  EXPECT_EQ(IWord(28), 5u);
  EXPECT_EQ(RemoteWordInputs[2][0], 99u); // the lower half, not mapped to I
  EXPECT_EQ(IWord(32), 1u);
  EXPECT_EQ(IWord(32 + 60), 0xABCDu);
  EXPECT_EQ(i_[96], 0x05); // flags {1, 0, 7}
  EXPECT_EQ(i_[97], 0x00);
  EXPECT_EQ(i_[98], 0xEE);
  Station(0).Send(Bit(9, 0, 0));
  Station(0).Send(Word(2, 8, 0));
  Cycle();
  EXPECT_EQ(i_[96], 0x04);
  EXPECT_EQ(IWord(0), 0u);
}

TEST_F(IoRemoteStationTest, OnlyAKind7DeviceFillsTheRemoteInputs) {
  Stations({64}, 0);
  Configure({Node(64003, {Param(1, 7)}, 0)});
  Station(0).Send(Word(7, 1, 0x55));
  Cycle();
  EXPECT_EQ(IWord(4), 0u);
  // The message still lands in the received PDO2 slot of its record.
  std::uint8_t expected[8];
  host::RemoteDataEncode(Word(7, 1, 0x55), expected);
  EXPECT_EQ(std::memcmp(CanNodeTable[0][1].pdo[3], expected, 8), 0);
}

// A clumsy station: cut frames, foreign element-byte bits, buffers past the
// tables and another command. The panel keeps running, writes nothing
// outside its buffers (ASan), and the next good message lands.
TEST_F(IoRemoteStationTest, AClumsyStationLeavesThePanelRunning) {
  Stations({64});
  Configure({Node(64003, {Param(1, 2)}, 0), Node(64005, {Param(1, 255)}, 64)});
  std::uint8_t good[8];
  host::RemoteDataEncode(Word(2, 3, 0x1234), good);
  for (unsigned length = 0; length < 8; ++length)
    Station(0).SendRaw(std::vector<std::uint8_t>(good, good + length));
  for (const std::vector<std::uint8_t> &bad : {
           std::vector<std::uint8_t>{5, 0x10, 128, 0, 1, 0, 0, 0},     // word buffer 128
           std::vector<std::uint8_t>{5, 0x10, 0xFF, 0xFF, 1, 0, 0, 0}, // word buffer 65535
           std::vector<std::uint8_t>{5, 0x00, 0, 1, 1, 0, 0, 0},       // bit buffer 256
           std::vector<std::uint8_t>{6, 0x13, 2, 0, 9, 9, 9, 9},       // another command
       })
    Station(0).SendRaw(bad);
  Cycle();
  EXPECT_NE(IWord(8), 0x09090909u);
  // The element byte's bits 5-7 are not looked at: bit 4 makes it a word.
  Station(0).SendRaw({5, 0xF4, 2, 0, 0x44, 0, 0, 0});
  Station(0).SendRaw({5, 0xEF, 255, 0, 1, 0, 0, 0});
  Station(0).Send(Word(2, 3, 0x1234));
  Cycle();
  EXPECT_EQ(IWord(12), 0x1234u);
  EXPECT_EQ(IWord(16), 0x44u);
  EXPECT_EQ(i_[65], 0x80);
  // The panel still sends.
  Configure({Node(64002, {Param(1, 6)}, 0, 0)});
  Outputs();
  Run(10);
  EXPECT_EQ(Station(0).Take().size(), 16u);
}

// A kind-6 device's PDO2 goes out from its published slot on SYNC only,
// never as McmTxPdo2; a kind-7 device's at once.
TEST_F(IoRemoteStationTest, AKind6Pdo2IsNeverPosted) {
  for (std::uint8_t id : {64, 1}) {
    host::CanStationConfig config;
    config.bus = kCanBus;
    config.nodeId = id;
    stations_.push_back(std::make_unique<host::CanRemoteStation>(config));
  }
  Bus({});
  ASSERT_EQ(Install(64, kCanKindSecondSet), 2);
  ASSERT_EQ(Install(1, kCanKindRemote), 3);
  ASSERT_EQ(CBUSCMD(0, 0, 1), PlcTrue);
  Run(3);
  Configure({Node(101, {Param(1, 0), Param(2, 64), Param(3, 2)}, 0, 0),
             Node(101, {Param(1, 0), Param(2, 1), Param(3, 2)}, 0, 8)});
  host::RemoteDataEncode(Word(3, 1, 0x77), &q_[0]);
  host::RemoteDataEncode(Word(4, 2, 0x88), &q_[8]);
  Outputs();
  Run(10);
  EXPECT_EQ(Station(0).Take(), Messages{});
  EXPECT_EQ(Station(1).Take(), (Messages{Word(4, 2, 0x88)}));
  ASSERT_EQ(CBUSSYNC(0, 2), PlcTrue);
  Run(120);
  const Messages synced = Station(0).Take();
  ASSERT_FALSE(synced.empty());
  EXPECT_EQ(synced[0], Word(3, 1, 0x77));
  EXPECT_EQ(Station(1).Take(), Messages{});
}

} // namespace
