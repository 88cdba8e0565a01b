/*
 * Builds a complete environment around one CANopen master block for each test and takes it down
 * again. SetUp puts the clock under manual control, attaches two emulated boards to the bus, then
 * creates the framework, registers the block type, and creates and starts an instance. Nothing
 * advances by itself: a test attaches a line with Start, moves the clock and calls Cycle, then
 * takes frames out with Received. A PCI board is added only through UsePciBoard, which must run
 * before a line of that kind is started.
 */
#include "tests/plclink/fieldio/canopen_master/mcm_fixture.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/hw/can/can_machine.h"
#include "host/hw/pci.h"
#include "host/hw/rtc.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/kernel/can_board.h"

host::CanBusFrame BusFrame(std::uint16_t id, std::initializer_list<std::uint8_t> data,
                           bool remote) {
  host::CanBusFrame f;
  f.id = id;
  f.remote = remote;
  // The length field keeps the full count even when fewer bytes are stored: ten values give a
  // length of 10 and eight data bytes.
  f.dlc = static_cast<std::uint8_t>(data.size());
  // More than 8 values make a length field above 8 with 8 data bytes.
  std::size_t n = 0;
  for (std::uint8_t b : data)
    if (n < 8)
      f.data[n++] = b;
  return f;
}

void McmTest::SetUp() {
  host::ClockSetManual(true);
  host::RtcSetStepPerRead(1);
  CanBoardDefaults();
  // Buses are looked up by number and not owned by the fixture, so a rate left by another test is
  // put back here.
  host::CanBus::Number(kCanBus).SetBitRate(host::kCanDefaultBitRate);
  host::CanBus::Number(1).SetBitRate(host::kCanDefaultBitRate);
  window_ = host::CanWindowBoard::Attach(kWindowBase, kWindowIrq, kCanBus);
  parallel_ = host::CanParallelBoard::Attach(kParallelBase, kParallelIrq, kCanBus);
  ASSERT_NE(window_, nullptr);
  ASSERT_NE(parallel_, nullptr);
  ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
  std::uint16_t type = 0, handle = 0;
  ASSERT_EQ(FbTypeRegister("FB MCM     #24 [V2.13 02.07.04]", 213, McmBlockCreate, McmBlockStart,
                           McmBlockCycle, McmBlockDestroy, &type),
            kFbDone);
  ASSERT_EQ(FbInstanceCreate(type, "MCM #24 (MultipleCANopenMaster)", kMcmInstanceType, &handle),
            kFbDone);
  ASSERT_EQ(FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &instance_), kFbDone);
  ASSERT_EQ(McmBlockStart(FbSystemCurrent(), instance_), 1);
}

void McmTest::TearDown() {
  // SetUp may have stopped at a failed assertion before the framework existed. When it does exist,
  // it is destroyed while the boards its block drives are still attached.
  if (FbSystemCurrent() != nullptr) {
    EXPECT_EQ(FbSystemDestroy(), kFbDone);
  }
  window_.reset();
  parallel_.reset();
  pci_.reset();
  CanBoardDefaults();
  host::RtcSetStepPerRead(0);
  // Set only by UsePciBoard. The emptied description is loaded before the file is removed, so the
  // PCI board does not carry over into the next test.
  if (!machinePath_.empty()) {
    std::ofstream(machinePath_) << "";
    host::MachineLoad(machinePath_);
    host::PciReload();
    std::remove(machinePath_.c_str());
  }
}

void McmTest::Cycle() {
  host::InterruptGuard interrupts;
  McmBlockCycle(FbSystemCurrent(), instance_);
}

void McmTest::Define(std::uint16_t line, std::uint16_t kind, std::uint32_t base, std::uint8_t irq,
                     std::uint16_t baudCode) {
  CanLine &l = Line(line);
  l.kind = kind;
  l.base = base;
  l.irq = irq;
  l.baudCode = baudCode;
}

std::uint16_t McmTest::Start(std::uint16_t line, std::uint16_t kind, std::uint16_t baudCode) {
  const bool window = kind == kCanMemoryWindow;
  const bool parallel = kind == kCanParallelNibble || kind == kCanParallelByte;
  // Kinds other than window and parallel get base 0 and interrupt 0; a PCI line relies on the
  // detection done in UsePciBoard.
  Define(line, kind,
         window     ? kWindowBase
         : parallel ? kParallelBase
                    : 0,
         window     ? kWindowIrq
         : parallel ? kParallelIrq
                    : 0,
         baudCode);
  return CanLineStart(Table(), &Line(line), line);
}

void McmTest::UsePciBoard(std::uint16_t subsystemId) {
  // The process id keeps test processes running side by side from sharing a file.
  machinePath_ = testing::TempDir() + "mcm_machine_" + std::to_string(getpid()) + ".ini";
  char text[200];
  std::snprintf(text, sizeof text,
                "[PCI]\n00:0a.0 = 10b5:9050 subsystem=1971:%04x irq=%d bar0=%x bar2=%x bar4=%x\n",
                subsystemId, kPciIrq, kPciBridge, kPciFirst, kPciSecond);
  std::ofstream(machinePath_) << text;
  ASSERT_TRUE(host::MachineLoad(machinePath_));
  host::PciReload();
  // An earlier board is released before the new one attaches; detection comes last because it has
  // to find the board.
  pci_.reset();
  pci_ = host::CanPciBoard::Attach(kCanBus, 1);
  ASSERT_NE(pci_, nullptr);
  ASSERT_EQ(CanPciDetect(0), 1);
}

host::Sja1000 &McmTest::Controller(std::uint16_t kind, int n) {
  if (kind == kCanMemoryWindow)
    return window_->Controller();
  if (kind == kCanParallelNibble || kind == kCanParallelByte)
    return parallel_->Controller();
  return pci_->Controller(n);
}

std::vector<CanFrame> McmTest::Received(int line) {
  std::vector<CanFrame> frames;
  CanFrame f;
  // Empties the queue, so a second call returns only frames that arrived in between.
  while (FrameQueueGet(&Line(line).receiveQueue, &f))
    frames.push_back(f);
  return frames;
}
