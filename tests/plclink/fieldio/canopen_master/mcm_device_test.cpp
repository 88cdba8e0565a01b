// The master against simulated CiA 301 devices: boot-up and NMT, SDO
// transfers with the devices' own answers and abort codes, PDOs through
// the devices' I/O area, and supervision by guarding and by heartbeat.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "host/hw/can/can_machine.h"
#include "host/hw/canopen/canopen_device.h"
#include "host/kernel/machine.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "tests/plclink/fieldio/canopen_master/mcm_command_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using AnswerList = std::vector<McmAnswer>;

// Each test runs once per bit rate, with real device models on the bus in place of hand-written
// frames. Devices are kept in the order they were placed, so devices_[0] is the first one a test
// put down.
class McmDeviceTest : public McmCommandTest, public testing::WithParamInterface<int> {
protected:
  void Place(std::uint8_t id, host::CanOpenBehaviour behaviour = host::CanOpenBehaviour::kEcho,
             std::uint16_t heartbeatMs = 0) {
    host::CanOpenConfig config;
    config.nodeId = id;
    config.behaviour = behaviour;
    config.heartbeatMs = heartbeatMs;
    Place(config);
  }
  // Overwrites the caller's bus, so whatever a test sets there has no effect. The other overload
  // ends here too.
  void Place(host::CanOpenConfig config) {
    config.bus = kCanBus;
    devices_.push_back(std::make_unique<host::CanOpenDevice>(config));
  }
  // The emergencies among the frames of the next `ms` milliseconds.
  Strings Emergencies(unsigned ms) {
    Run(ms);
    Strings out;
    // The prefix covers identifiers 0x080 to 0x08F: emergencies of nodes 1 to 15, but also a SYNC
    // if one is on the bus. Tests using this need node ids below 16 and no SYNC.
    for (const std::string &f : Frames(0))
      if (f.compare(0, 2, "08") == 0)
        out.push_back(f);
    return out;
  }
  void TearDown() override {
    // The devices are destroyed before the base teardown runs, so none is left on the bus while
    // the rest is dismantled.
    devices_.clear();
    McmCommandTest::TearDown();
  }
  // A baud code, not a rate: 0 is 1 Mbit/s and 3 is 125 kbit/s.
  std::uint16_t Baud() const { return std::uint16_t(GetParam()); }

  std::vector<std::unique_ptr<host::CanOpenDevice>> devices_;
};

// State() takes the record, the reason, the NMT state and the node id. Reason 0 marks a boot-up
// and reason 1 a commanded change, so State(1, 0, 127, 5) is node 5 in record 1 booting into
// pre-operational.
TEST_P(McmDeviceTest, BootUpAndNmt) {
  Place(5);
  Install(5);
  // With both times zero nothing is supervised; the call only names the mailbox for state
  // messages. It precedes RunLine so that the boot-up is already reported.
  Post(McmErrProtInit, 0x100, 0, 0, Mailbox());
  RunLine(Baud());
  Frames();
  Cycle();
  EXPECT_EQ(Answers(), (AnswerList{State(1, 0, 127, 5)}));
  Post(McmNmtCommand, 0x100, 0x01, 1);
  EXPECT_EQ(Frames(), (Strings{"000#0105"}));
  EXPECT_EQ(devices_[0]->State(), 5);
  EXPECT_EQ(Answers(), (AnswerList{State(1, 1, 5, 5)}));
  Post(McmNmtCommand, 0, 0x81, 0); // all, the own node too
  EXPECT_EQ(Frames(), (Strings{"000#8100", "705#00"}));
  Cycle();
  // The reset is reported for both records with state 0 at once; the device's own boot-up frame
  // 705#00 then brings record 1 back to 127.
  EXPECT_EQ(Answers(), (AnswerList{State(0, 1, 0, 32), State(1, 1, 0, 5), State(1, 0, 127, 5)}));
  EXPECT_EQ(devices_[0]->State(), 0x7F);
}

TEST_P(McmDeviceTest, SdoTransfers) {
  Place(5);
  Place(7, host::CanOpenBehaviour::kTopBytes);
  RunLine(Baud());
  Run(5);
  Install(5, 0, 50);
  // Node 7 becomes record 2, which is why its cases below expect 0x200.
  Post(McmNodeInstall, 0, 7, 1); // kind 1: short answers in the top bytes
  Frames();
  struct Case {
    std::uint16_t code, record;
    std::uint32_t value, index;
    McmAnswer expected;
  };
  // The index carries the subindex in bits 16 to 23: 0x011018 is 0x1018 sub 1. Order matters,
  // since reads check earlier writes: 250 comes back from 0x1017, and 0x5A written to 0x6200
  // returns inverted as 0xA5 from 0x6000. An abort code arrives in the last field with value 0.
  const Case cases[] = {
      {McmSdoRead, 1, 0, 0x1000, {McmSdoReadDone, 0x100, 1, 0x000F0191, 0}},
      {McmSdoRead, 1, 0, 0x011018, {McmSdoReadDone, 0x100, 1, 0xABCD, 0}},
      {McmSdoWrite2, 1, 250, 0x1017, {McmSdoWriteDone, 0x100, 1, 0, 0}},
      {McmSdoRead, 1, 0, 0x1017, {McmSdoReadDone, 0x100, 1, 250, 0}},
      {McmSdoWrite1, 1, 0x5A, 0x016200, {McmSdoWriteDone, 0x100, 1, 0, 0}},
      {McmSdoRead, 1, 0, 0x016000, {McmSdoReadDone, 0x100, 1, 0xA5, 0}},
      {McmSdoWrite4, 1, 0x285, 0x011400, {McmSdoWriteDone, 0x100, 1, 0, 0}},
      {McmSdoWrite4, 1, 1, 0x1000, {McmSdoWriteDone, 0x100, 1, 0, 0x06010002}},
      {McmSdoWrite1, 1, 1, 0x1017, {McmSdoWriteDone, 0x100, 1, 0, 0x06070010}},
      {McmSdoRead, 1, 0, 0x2000, {McmSdoReadDone, 0x100, 1, 0, 0x06020000}},
      {McmSdoRead, 1, 0, 0x091018, {McmSdoReadDone, 0x100, 1, 0, 0x06090011}},
      {McmSdoRead, 2, 0, 0x1001, {McmSdoReadDone, 0x200, 1, 0, 0}},
      {McmSdoWrite2, 2, 0x1234, 0x100C, {McmSdoWriteDone, 0x200, 1, 0, 0}},
      {McmSdoRead, 2, 0, 0x100C, {McmSdoReadDone, 0x200, 1, 0x1234, 0}},
  };
  for (const Case &c : cases) {
    Post(c.code, std::uint16_t(c.record << 8), 1, c.value, c.index);
    // Request and answer take about one millisecond each at 125 kbit/s, so the slow rate needs a
    // longer wait before the answer is compared.
    Run(Baud() == 3 ? 4 : 2);
    EXPECT_EQ(Answers(), (AnswerList{c.expected})) << std::hex << c.index;
  }
  // The name is longer than 4 bytes: the device answers segmented, and the
  // expedited client ends by its time-out.
  Post(McmSdoRead, 0x100, 2, 0, 0x1008);
  // Install gave node 5 a time-out of 50 ms: nothing may come after 49 ms, and 0xFFFE must be
  // there after 51.
  Run(49);
  EXPECT_TRUE(Answers().empty());
  Run(2);
  EXPECT_EQ(Answers(), (AnswerList{{McmSdoReadDone, 0x100, 2, 0, 0xFFFE}}));
}

TEST_P(McmDeviceTest, PdosThroughTheIoArea) {
  Place(5);
  Place(6, host::CanOpenBehaviour::kCounter);
  RunLine(Baud(), 100);
  Run(5); // the boot-ups
  std::uint8_t out5[8] = {1, 2, 3, 4, 5, 6, 7, 8}, in5[8] = {}, in6[8] = {}, none[8] = {};
  std::uint16_t h[3] = {};
  FbObjectAdd(24201, 8, FbAddressOf(out5), &h[0]);
  FbObjectAdd(24251, 8, FbAddressOf(in5), &h[1]);
  FbObjectAdd(24252, 8, FbAddressOf(in6), &h[2]);
  FbObjectAdd(24202, 8, FbAddressOf(none), nullptr);
  Install(5);
  Install(6);
  // The receive buffer's handle comes before the transmit buffer's; 0 means no buffer, so node 6
  // only delivers data.
  Post(McmNodePdoSetup1, 0x100, 0, h[1], h[0]);
  Post(McmNodePdoSetup1, 0x200, 0, h[2], 0);
  Post(McmNmtCommand, 0, 1, 0);
  Post(McmSync, 0, 2);
  // At a SYNC period of 100 ms this spans three SYNCs, which the counter below relies on.
  Run(320);
  EXPECT_EQ(devices_[0]->Outputs(), std::vector<std::uint8_t>(out5, out5 + 8));
  // The echo device returns each output byte inverted: 0x01 gives 0xFE, 0x08 gives 0xF7.
  const std::uint8_t echoed[8] = {0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7};
  EXPECT_EQ(std::memcmp(in5, echoed, 8), 0);
  EXPECT_EQ(in6[0], 3); // three SYNCs counted
  // The objects refer to arrays on this function's stack, so they must be deleted before it
  // returns.
  for (std::uint16_t i : {24201, 24251, 24252, 24202})
    FbObjectDelete(i);
}

TEST_P(McmDeviceTest, GuardingAndHeartbeat) {
  Place(5);
  Place(6, host::CanOpenBehaviour::kEcho, 100);
  Place(9, host::CanOpenBehaviour::kSilent);
  Install(5);
  Install(6);
  Install(9);
  RunLine(Baud());
  Run(5); // the boot-ups
  // Bit 15 selects node guarding, with the life factor below it and the period in ms after it.
  // Without the bit, as for node 6, the time is a heartbeat limit: 300 ms against a heartbeat sent
  // every 100.
  Post(McmErrProtInit, 0x100, 0x8000 | 3, 100, Mailbox());
  Post(McmErrProtInit, 0x200, 0, 300, Mailbox());
  Post(McmErrProtInit, 0x300, 0x8000 | 2, 100, Mailbox());
  // Drops the messages collected so far, so that the final comparison sees supervision results
  // only.
  Answers();
  Run(1000);
  // The silent node alone is reported, once.
  EXPECT_EQ(Answers(), (AnswerList{State(3, 4, 127, 9)}));
}

// The device's life guarding and heartbeat consumer: one emergency 0x8130
// with the communication error per silence, an error reset when the
// master is back.
TEST_P(McmDeviceTest, DeviceSupervisesTheMaster) {
  host::CanOpenConfig guarded;
  guarded.nodeId = 5;
  guarded.guardTimeMs = 100;
  guarded.lifeTimeFactor = 3;
  Place(guarded);
  host::CanOpenConfig consumer;
  consumer.nodeId = 6;
  consumer.consumedNode = 32; // the master's own node
  // Longer than the 100 ms at which the master is told to send its heartbeat, so the consumer
  // stays quiet until that stops.
  consumer.consumerTimeMs = 150;
  Place(consumer);
  Install(5);
  RunLine(Baud());
  Run(5);
  Post(McmErrProtInit, 0x100, 0x8000 | 3, 100, Mailbox());
  Post(McmErrProtInit, 0, 0, 100, Mailbox()); // the own node's heartbeat
  EXPECT_TRUE(Emergencies(1000).empty());
  // A period of 0 ends the guard requests. The device tolerates 100 ms times 3, so silence is
  // still accepted after 250 ms and reported within 350.
  Post(McmErrProtInit, 0x100, 0x8000 | 3, 0, Mailbox());
  EXPECT_TRUE(Emergencies(250).empty());
  // Bytes 30 81 are error code 0x8130 in little-endian order; 11 is the error register with the
  // generic and communication bits set.
  EXPECT_EQ(Emergencies(100), (Strings{"085#3081110000000000"}));
  Post(McmErrProtInit, 0, 0, 0, Mailbox());
  EXPECT_EQ(Emergencies(300), (Strings{"086#3081110000000000"}));
  EXPECT_TRUE(Emergencies(1000).empty()); // once per silence
  Post(McmErrProtInit, 0x100, 0x8000 | 3, 100, Mailbox());
  Post(McmErrProtInit, 0, 0, 100, Mailbox());
  EXPECT_EQ(Emergencies(200), (Strings{"085#0000000000000000", "086#0000000000000000"}));
}

// Devices placed by the machine description: their words reach the
// dictionary, and lines a device cannot be built from are left out.
TEST_P(McmDeviceTest, DevicesPlacedByTheMachineDescription) {
  const std::string path = testing::TempDir() + "mcm_devices_" + std::to_string(getpid()) + ".ini";
  std::ofstream(path) << "[CAN]\n"
                         "Device5 = canopen node=5 heartbeat=250 tpdo=1a5 rpdotype=1 guard=100 "
                         "life=3 consumer=32:150\n"
                         "Device7 = canopen bus=0 node=7 profile=topbytes\n"
                         "Device0 = canopen node=0\n"
                         "Device1 = canopen node=9 colour=red\n"
                         "Device2 = canopen heartbeat=100\n"
                         "Node0 = heartbeat=100\n";
  ASSERT_TRUE(host::MachineLoad(path));
  // Capture starts after MachineLoad, so only warnings from building the CAN devices are checked.
  testing::internal::CaptureStderr();
  host::CanMachineReload();
  const std::string warnings = testing::internal::GetCapturedStderr();
  // In turn: node id 0, an unknown key, no node id, and a raw node without a script.
  for (const char *bad : {"Device0", "Device1", "Device2", "Node0"})
    EXPECT_NE(warnings.find(std::string("[CAN] ") + bad), std::string::npos) << warnings;
  RunLine(Baud());
  Run(5);
  Install(5, 0, 50);
  Post(McmNodeInstall, 0, 7, 1);
  Frames();
  const struct {
    std::uint16_t record;
    // Each value traces back to a word of the description: consumer=32:150 becomes 0x20 shifted
    // left 16 bits plus 0x96, or 0x200096, and tpdo=1a5 is read as hexadecimal.
    std::uint32_t index, value;
  } cases[] = {{1, 0x1017, 250}, {1, 0x011800, 0x1A5},    {1, 0x021400, 1},     {1, 0x100C, 100},
               {1, 0x100D, 3},   {1, 0x011016, 0x200096}, {2, 0x011018, 0xABCD}};
  for (const auto &c : cases) {
    Post(McmSdoRead, std::uint16_t(c.record << 8), 1, 0, c.index);
    Run(Baud() == 3 ? 4 : 2);
    EXPECT_EQ(Answers(),
              (AnswerList{{McmSdoReadDone, std::uint16_t(c.record << 8), 1, c.value, 0}}))
        << std::hex << c.index;
  }
  // Loading an emptied file clears the description, and the reload then removes its devices, so
  // later tests start without them.
  std::ofstream(path) << "";
  host::MachineLoad(path);
  host::CanMachineReload();
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(BitRates, McmDeviceTest, testing::Values(0, 3),
                         [](const testing::TestParamInfo<int> &p) {
                           return p.param == 0 ? std::string("At1Mbit") : std::string("At125kbit");
                         });

} // namespace
