// The soft PLC's start-up and shut-down: the four block types, the CAN
// board definitions posted to the CANopen master (read before its first
// cycle, which takes them), and the framework's test block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/hw/memory_window.h"
#include "host/hw/pci.h"
#include "host/hw/rtc.h"
#include "host/kernel/console.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "plclink/driver/driver_settings.h"
#include "plclink/driver/plc_system.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/kernel/can_board.h"
#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/kernel/segment_pointers.h"
#include "plclink/kernel/test_block.h"

namespace {

// One mailbox message in comparable form, so that a whole start-up sequence can be checked as a
// vector, order included.
struct Posted {
  std::uint16_t code, a, b;
  std::uint32_t c, d;
  bool operator==(const Posted &o) const {
    return code == o.code && a == o.a && b == o.b && c == o.c && d == o.d;
  }
};
// Used by GoogleTest when a comparison fails. The codes and small fields print in decimal, c and d
// in hex because they carry addresses and wrapped values.
std::ostream &operator<<(std::ostream &out, const Posted &m) {
  return out << "{" << m.code << ", " << m.a << ", " << m.b << ", " << std::hex << m.c << ", "
             << m.d << std::dec << "}";
}

// Everything the start-up left waiting in an instance's mailbox, taken out.
// The PLC block's own messages to the CANopen master (where the program's
// SDO entries are, 24039 and 24040, and the CANopen client's reply mailbox,
// 24050) are not the start-up's.
std::vector<Posted> Drain(FbInstance *instance) {
  std::vector<Posted> posted;
  FbMessage m;
  // Taking a message removes it, so a second Drain shows only what was sent in between.
  while (FbMessageGet(instance, &m)) {
    if (m.code != 24039 && m.code != 24040 && m.code != 24050) {
      posted.push_back({m.code, m.a, m.b, m.c, m.d});
    }
  }
  return posted;
}

FbInstance *Find(std::uint16_t instanceType) {
  // Stays null if the lookup fills nothing in; the callers pass the result on without a check of
  // their own.
  FbInstance *instance = nullptr;
  FbInstanceFind(instanceType, nullptr, nullptr, &instance);
  return instance;
}

// A block type of the tests' own: an instance with a mailbox and nothing else.
FbInstance *DummyCreate(FbSystem *, const char *, std::uint16_t) {
  return new (std::nothrow) FbInstance{};
}
std::uint16_t DummyStart(FbSystem *, FbInstance *) {
  return 1;
}
void DummyCycle(FbSystem *, FbInstance *) {}
std::uint16_t DummyDestroy(FbSystem *, FbInstance *instance) {
  delete instance;
  return 1;
}

// Polls in real time, because the host clock is manual in these tests: up to 2000 sleeps of 5 ms,
// so at least 10 s before giving up. The predicate is asked once more at the end, which also gives
// the answer when the loop left early.
template <class Pred> bool Eventually(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Runs the complete start-up with settings a test can alter before it calls Start. Board kind 2 is
// the default here because it posts nothing to the CANopen master.
class PlcSystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    settings_.comPort = 2;
    settings_.comSpeed = 19200;
    settings_.ethernetLink = 1;
    settings_.ethPort = 1300;
    settings_.bootProject = 1;
    settings_.canBoardKind = 2;
  }
  void TearDown() override {
    // Also runs after tests that have stopped the system themselves. The empty machine description
    // then removes the PCI devices, so that the next test does not find them.
    StopPlcSystem();
    UseMachine("");
  }
  void Start() {
    // StartPlcSystem receives the address of each cell_ entry and stores there where the matching
    // segment pointer lives.
    std::uint32_t **cells[kSegmentCells] = {&cell_[0], &cell_[1], &cell_[2], &cell_[3], &cell_[4]};
    ASSERT_EQ(StartPlcSystem(cells[0], cells[1], cells[2], cells[3], cells[4], &settings_), 1);
  }
  // A machine description with these lines in [PCI].
  void UseMachine(const std::string &pci) {
    const std::string path = testing::TempDir() + "plc_system_machine.ini";
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before MachineLoad reads it.
    std::ofstream(path) << "[PCI]\n" << pci << "\n";
    ASSERT_TRUE(host::MachineLoad(path));
    host::PciReload();
  }

  DriverSettings settings_{};
  // Two levels: cell_[k] points to the kernel's cell, and *cell_[k] is the address the segment is
  // published at, 0 while there is none.
  std::uint32_t *cell_[kSegmentCells] = {};
};

TEST_F(PlcSystemTest, StartUpRegistersFourBlocksAndStartsAllButTheTestBlock) {
  // The setting is the opposite of the kernel's flag: 0 here must show up as PlcSkipBootProject 1
  // below.
  settings_.bootProject = 0;
  Start();
  FbSystem *system = FbSystemCurrent();
  ASSERT_NE(system, nullptr);
  EXPECT_STREQ(system->name, "ETS Implementation");
  EXPECT_EQ(system->stationNodeId, 32);
  EXPECT_EQ(system->tickPeriod, 10);
  EXPECT_EQ(system->slowTickStep, 40);
  const struct {
    const char *typeName;
    std::uint16_t typeNumber;
    const char *instanceName;
    std::uint16_t instanceType;
    std::uint16_t timeBase;
    bool started;
  } blocks[] = {
      {"FB TESTFB #54 [V1.00 08.04.01]", 100, "TESTFB #54 (ETS Implementation)", 54, 2, false},
      {"FB SIO #25 [V2.04 31.07.02]", 204, "SIO #25 (Serial I/O)", 25, 2, true},
      {"FB MCM     #24 [V2.13 02.07.04]", 213, "MCM #24 (MultipleCANopenMaster)", 24, 2, true},
      {"FB MORVANE #53 [V2.01 09.09.2000]", 201, "MORVANE #53 (Morvane-LZS 2.01)", 53, 0, true},
  };
  ASSERT_EQ(system->typeCount, 4);
  for (int t = 0; t < 4; ++t) {
    const FbType &type = system->types[t];
    // Names are kept to 31 characters.
    EXPECT_EQ(std::string(type.name), std::string(blocks[t].typeName).substr(0, 31));
    EXPECT_EQ(type.typeNumber, blocks[t].typeNumber);
    ASSERT_EQ(type.instanceCount, 1) << blocks[t].typeName;
    const FbInstance *in = type.instances[0];
    EXPECT_STREQ(in->name, blocks[t].instanceName);
    EXPECT_EQ(in->instanceType, blocks[t].instanceType);
    EXPECT_EQ(in->timeBase, blocks[t].timeBase);
    EXPECT_EQ(in->dividerReload, 1);
    EXPECT_TRUE(in->status & kFbStatusConfigured);
    // Started: the request waits for the next step, or the step took it.
    EXPECT_EQ(bool((in->request & kFbRequestStart) || (in->status & kFbStatusRunning)),
              blocks[t].started)
        << blocks[t].instanceName;
  }
  // The test block's objects can be found although the block itself has not been started.
  EXPECT_EQ(FbObjectFind(kTestBlockSumObject, nullptr), kFbDone);
  EXPECT_EQ(FbObjectFind(kTestBlockSampleObject, nullptr), kFbDone);

  EXPECT_EQ(ComPort, 2);
  EXPECT_EQ(ComSpeed, 19200u);
  EXPECT_EQ(EthLinkFlag, 1);
  EXPECT_EQ(EthPort, 1300);
  EXPECT_EQ(PlcSkipBootProject, 1);
  for (unsigned cell = 0; cell < kSegmentCells; ++cell) {
    // The caller gets the address of the live cell, not a copy of its value, so later publications
    // show through it.
    EXPECT_EQ(cell_[cell], &SegmentPointers[cell]);
  }
  // The loop thread runs the PLC block, which reports ready; without a boot
  // project it publishes no segments.
  EXPECT_TRUE(Eventually([] { return PlcReadyFlag == 1; }));
  EXPECT_EQ(*cell_[kSegmentM], 0u);
  EXPECT_EQ(PlcSegmentSize(kSegmentM), 0u);
  EXPECT_EQ(system->runFlag.load(), 1);

  // Stopped here rather than in TearDown, so that the state left behind can be checked: no current
  // system, no segment and no tick callback still registered.
  StopPlcSystem();
  EXPECT_EQ(FbSystemCurrent(), nullptr);
  EXPECT_EQ(*cell_[kSegmentM], 0u);
  EXPECT_EQ(PlcSegmentSize(kSegmentM), 0u);
  EXPECT_EQ(host::CallbackCount(ETS_CB_TICK), 0u);
}

TEST_F(PlcSystemTest, FixedBoardDefinesInstallsAndRunsLineZero) {
  settings_.canBoardKind = 0;
  Start();
  EXPECT_EQ(
      Drain(Find(kMcmInstanceType)),
      (std::vector<Posted>{{24000, 0, 5, 0xDB000, 7}, {24004, 0, 0, 50, 0}, {24005, 0, 0, 0, 0}}));
}

TEST_F(PlcSystemTest, OtherBoardKindsPostNothingAndKeepTheDefaults) {
  // Runs with kind 2 from SetUp. The records must then hold the defaults, which the PCI test also
  // expects when no board matches.
  Start();
  EXPECT_TRUE(Drain(Find(kMcmInstanceType)).empty());
  for (const CanBoardRecord &record : CanBoards) {
    EXPECT_EQ(record.baseAddress[0], 0xF9800000u);
    EXPECT_EQ(record.baseAddress[1], 0xE000u);
    EXPECT_EQ(record.baseAddress[2], 0xF8800000u);
    EXPECT_EQ(record.baseAddress[4], 0xF9000000u);
    EXPECT_EQ(record.baseAddress[5], 0xF9700000u);
    EXPECT_EQ(record.interruptLine, 10);
    EXPECT_EQ(record.mode, 2u);
    EXPECT_EQ(record.subsystemId, 0);
  }
}

TEST_F(PlcSystemTest, PciBoardsAnnounceTheirLines) {
  // The real-time clock moves on with each read, since nothing else advances time while the host
  // clock is manual. Set back to 0 at the end because the setting is global to the host.
  host::RtcSetStepPerRead(1);
  const std::string bars = " irq=11 bar0=f9a00000 bar1=d000 bar2=f9b00000 bar4=f9c00000 "
                           "bar5=f9d00000";
  // The same address as bar0 in the text above; it is expected in the 24000 messages and as the
  // base of the register writes.
  const std::uint32_t bridge = 0xF9A00000;
  // The first two boards differ only in their subsystem number, which decides between two lines
  // and one. The last two each have one identifier wrong, the subsystem vendor or the device, and
  // must be ignored. In 24000, b is the interrupt from irq= and c the address from bar0. The
  // control register is written twice: from all ones, 0xFFFFFFDB clears bits 2 and 5, and
  // 0xFFFFFFFF sets them again. 0xFFFFFFF7 clears bit 3 of the interrupt control.
  const struct {
    const char *pci;
    std::vector<Posted> posted;
    // Writes to the bridge's interrupt control (+0x4C) and control (+0x50)
    // registers, which read all ones without a device behind them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bridgeWrites;
  } cases[] = {
      {"00:0a.0 = 10b5:9050 subsystem=1971:3451",
       {{24000, 0, 11, bridge, 13},
        {24004, 0, 0, 50, 0},
        {24005, 0, 0, 0, 0},
        {24000, 1, 11, bridge, 13},
        {24004, 1, 0, 50, 0}},
       {{bridge + 0x50, 0xFFFFFFDB}, {bridge + 0x50, 0xFFFFFFFF}}},
      {"00:0a.0 = 10b5:9050 subsystem=1971:3460",
       {{24000, 0, 11, bridge, 12}, {24004, 0, 0, 50, 0}, {24005, 0, 0, 0, 0}},
       {{bridge + 0x4C, 0xFFFFFFF7}, {bridge + 0x50, 0xFFFFFFDB}, {bridge + 0x50, 0xFFFFFFFF}}},
      {"00:0a.0 = 10b5:9050 subsystem=1234:3451", {}, {}},
      {"00:0a.0 = 10b5:9054 subsystem=1971:3451", {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pci);
    // The description must be in place before Start, which looks for the boards.
    UseMachine(std::string(c.pci) + bars);
    // Drops the accesses of the previous case, so that the writes compared below belong to this
    // start alone.
    host::PhysTrace().Clear();
    settings_.canBoardKind = 1;
    Start();
    EXPECT_EQ(Drain(Find(kMcmInstanceType)), c.posted);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const host::BusAccess &access : host::PhysTrace().Snapshot()) {
      // Reads are left out: only the values written and their order are fixed by the test.
      if (access.write) {
        writes.emplace_back(access.address, access.value);
      }
    }
    EXPECT_EQ(writes, c.bridgeWrites);
    const CanBoardRecord &record = CanBoards[0];
    if (!c.posted.empty()) {
      EXPECT_EQ(record.baseAddress[0], bridge);
      EXPECT_EQ(record.baseAddress[1], 0xD000u);
      EXPECT_EQ(record.baseAddress[2], 0xF9B00000u);
      EXPECT_EQ(record.baseAddress[4], 0xF9C00000u);
      EXPECT_EQ(record.baseAddress[5], 0xF9D00000u);
      EXPECT_EQ(record.interruptLine, 11);
      EXPECT_EQ(record.subsystemVendorId, 0x1971);
      // The device number from "00:0a.0".
      EXPECT_EQ(record.device, 0x0Au);
      EXPECT_EQ(CanPciInterruptControl, bridge + 0x4C);
      // Register 0x04 holds the PCI command word in its low half. The value 2 is memory access
      // enabled, with I/O access and bus mastering off.
      EXPECT_EQ(host::PciDeviceRegister(0x10B5, 0x9050, 0x04, 0) & 0xFFFF, 2u);
    } else {
      // A board that does not match leaves the default record, even though the case before it had
      // filled in another.
      EXPECT_EQ(record.baseAddress[0], 0xF9800000u);
      EXPECT_EQ(record.subsystemId, 0);
    }
    // Each case needs a start of its own, so the system is taken down inside the loop.
    StopPlcSystem();
  }
  host::RtcSetStepPerRead(0);
}

TEST_F(PlcSystemTest, FailedStartUpStepsArePrinted) {
  // A system whose block-type table is full already: no block can register.
  ASSERT_EQ(FbSystemCreate(32, "full", 100, 10, 40, 0, 0), kFbDone);
  for (std::uint16_t number = 1; number <= 5; ++number) {
    std::uint16_t handle = 0;
    ASSERT_EQ(
        FbTypeRegister("OTHER", number, DummyCreate, DummyStart, DummyCycle, DummyDestroy, &handle),
        kFbDone);
  }
  host::ConsoleCapture capture;
  // Start still expects the answer 1: failed registrations are reported on the console and do not
  // make the start-up fail.
  Start();
  const std::string text = capture.Stop();
  for (const char *name :
       {"FB TESTFB #54 [V1.00 08.04.01]", "FB SIO #25 [V2.04 31.07.02]",
        "FB MCM     #24 [V2.13 02.07.04]", "FB MORVANE #53 [V2.01 09.09.2000]"}) {
    // The message carries the name in full, not cut to the 31 characters kept in the type table.
    EXPECT_NE(text.find(std::string("FbTypeRegister \"") + name + "\" failed (3)"),
              std::string::npos)
        << text;
  }
}

// Builds only the framework and one test block, without StartPlcSystem. The tests call TestFbCycle
// themselves, so each cycle happens at a known clock value.
class TestBlockTest : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
    ASSERT_EQ(FbTypeRegister("FB TESTFB", 100, TestFbCreate, TestFbStart, TestFbCycle,
                             TestFbDestroy, &type_),
              kFbDone);
    ASSERT_EQ(FbInstanceCreate(type_, "TESTFB", kTestBlockInstanceType, &handle_), kFbDone);
    ASSERT_EQ(FbInstanceConfigure(type_, handle_, 1, 1, 2), kFbDone);
    block_ = Find(kTestBlockInstanceType);
  }
  void TearDown() override { FbSystemDestroy(); }
  // A failed read is recorded and answers 0, so the caller's comparison still runs.
  std::uint32_t Object(std::uint16_t index) {
    std::uint32_t value = 0;
    EXPECT_EQ(FbObjectReadByIndex(index, &value), kFbDone);
    return value;
  }
  std::uint16_t type_ = 0;
  std::uint16_t handle_ = 0;
  FbInstance *block_ = nullptr;
};

TEST_F(TestBlockTest, SumsTestSumMessages) {
  for (std::uint32_t c : {5u, 7u}) {
    ASSERT_EQ(FbMessageSend(block_, TestSum, 0, 0, c, 0), 1);
  }
  // A message of another code: its 100 must not enter the sum, which stays 5 + 7 = 12, yet it is
  // taken from the mailbox as well. One cycle empties all three messages.
  ASSERT_EQ(FbMessageSend(block_, 1, 0, 0, 100, 0), 1);
  host::ClockAdvance(3);
  TestFbCycle(FbSystemCurrent(), block_);
  EXPECT_EQ(Object(kTestBlockSumObject), 12u);
  EXPECT_EQ(Object(kTestBlockSampleObject), 3u);
  EXPECT_EQ(FbMessagePending(block_), 0);
}

TEST_F(TestBlockTest, TimerWrapIsReportedToTheMonitorAndRearmed) {
  // Its timer runs from the start callback on: the first soft timer.
  std::uint32_t value = 0;
  ASSERT_EQ(FbTimerGet(1, &value, nullptr), kFbDone);
  EXPECT_EQ(value, kTestBlockTimerPeriod);
  std::uint16_t type = 0;
  std::uint16_t handle = 0;
  ASSERT_EQ(FbTypeRegister("MONITOR", 55, DummyCreate, DummyStart, DummyCycle, DummyDestroy, &type),
            kFbDone);
  // The report goes to the instance of this type, so the monitor must exist before the timer
  // wraps.
  ASSERT_EQ(FbInstanceCreate(type, "MONITOR", kFbMonitorInstanceType, &handle), kFbDone);
  FbInstance *monitor = Find(kFbMonitorInstanceType);

  // Each clock step takes 10 off the timer: 15 becomes 5 after the first, which is no wrap and
  // sends nothing.
  ASSERT_EQ(FbTimerSet(1, 15), kFbDone);
  host::ClockAdvance(1);
  TestFbCycle(FbSystemCurrent(), block_);
  EXPECT_TRUE(Drain(monitor).empty());
  host::ClockAdvance(1); // 15 - 20 passes zero
  TestFbCycle(FbSystemCurrent(), block_);
  // The last field is the timer's value after the wrap: 5 - 10 = -5, which is 0xFFFFFFFB in 32
  // bits.
  EXPECT_EQ(Drain(monitor), (std::vector<Posted>{{TestReport, 1, 1, 2, 0xFFFFFFFB}}));
  // Starts at a value other than 0, so that the 0 expected below must come from FbTimerGet.
  std::uint16_t wrap = 9;
  ASSERT_EQ(FbTimerGet(1, &value, &wrap), kFbDone);
  // The period is added to the wrapped value instead of replacing it, so the 5 units of overshoot
  // shorten the next period and no time is lost. The sum wraps in 32 bits to the period less 5.
  EXPECT_EQ(value, 0xFFFFFFFBu + kTestBlockTimerPeriod);
  EXPECT_EQ(wrap, 0);
}

TEST_F(TestBlockTest, DestroyRemovesItsObjectsAndTimer) {
  // Only the instance goes; the system remains until TearDown, which lets the test look for
  // leftovers in it.
  ASSERT_EQ(FbInstanceDestroy(type_, handle_), kFbDone);
  EXPECT_EQ(FbObjectFind(kTestBlockSumObject, nullptr), kFbObjectNotFound);
  EXPECT_EQ(FbObjectFind(kTestBlockSampleObject, nullptr), kFbObjectNotFound);
  EXPECT_EQ(FbSystemCurrent()->timerCount, 0);
}

} // namespace
