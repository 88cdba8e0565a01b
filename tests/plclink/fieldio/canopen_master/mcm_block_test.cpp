// The CANopen master block: its instance, objects and own node records,
// the frame queues, the cycle's round robin and status reports, and what
// create and destroy leave behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "host/hw/rtc.h"
#include "host/kernel/interrupts.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/kernel/can_board.h"
#include "plclink/kernel/fb_instance.h"
#include "tests/plclink/fieldio/canopen_master/mcm_fixture.h"

namespace {

// The memory-window board is reset and given time to settle on the first
// start after loading only. This test comes first in its program, so that
// its first start is the process's first.
TEST_F(McmTest, MemoryWindowBoardIsResetOnceAfterLoading) {
  auto resets = [] {
    int n = 0;
    for (const host::BusAccess &a : host::PhysTrace().Snapshot())
      n += a.write && a.address == kWindowBase + 0x100;
    return n;
  };
  host::PhysTrace().Clear();
  ASSERT_EQ(Start(0, kCanMemoryWindow), 1);
  EXPECT_EQ(resets(), 1);
  CanLineStop(Table(), &Line(0), 0); // the stop resets the board too
  EXPECT_EQ(resets(), 2);
  ASSERT_EQ(Start(0, kCanMemoryWindow), 1);
  EXPECT_EQ(resets(), 2);
}

// The settle wait after a board reset watches the real-time clock; one
// that stands still ends it after 3 s of host time.
TEST(RtcSettleWait, EndsWhenTheClockStandsStill) {
  host::ClockSetManual(true);
  host::RtcSetStepPerRead(0);
  const auto start = std::chrono::steady_clock::now();
  RtcSettleWait();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(3));
  EXPECT_LT(waited, std::chrono::seconds(30));
  host::RtcSetStepPerRead(1);
  RtcSettleWait(); // a moving clock: two seconds on, at once
  host::RtcSetStepPerRead(0);
}

TEST_F(McmTest, InstanceLineTableAndObjects) {
  EXPECT_EQ(reinterpret_cast<McmInstance *>(instance_), McmBlock);
  EXPECT_EQ(instance_->userWord,
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Table())));
  EXPECT_EQ(McmBlockCreate(FbSystemCurrent(), "second", kMcmInstanceType), nullptr);
  const std::uint8_t timing[kBaudCodes][4] = {{0x00, 0x14, 125, 0},     {0x00, 0x1C, 250, 0},
                                              {0x01, 0x1C, 0xF4, 1},    {0x03, 0x1C, 0xE8, 3},
                                              {0x43, 0x2F, 0xE2, 4},    {0x47, 0x2F, 0xC4, 9},
                                              {0x53, 0x2F, 0x6A, 0x18}, {0x67, 0x2F, 0xD4, 0x30}};
  EXPECT_EQ(std::memcmp(Table()->busTiming, timing, sizeof timing), 0);

  // Every object points at its field: write the field, read the object.
  struct Object {
    std::uint16_t index, size;
    void *field;
  };
  std::vector<Object> objects;
  for (int n = 0; n < kMcmLines; ++n) {
    CanLine &l = Line(n);
    objects.push_back({std::uint16_t(24100 + n), 1,
                       reinterpret_cast<std::uint8_t *>(&l) + offsetof(CanLine, status)});
    objects.push_back({std::uint16_t(24110 + n), 2,
                       reinterpret_cast<std::uint8_t *>(&l) + offsetof(CanLine, nodes) +
                           offsetof(CanNodeRecord, nmtState)});
    objects.push_back({std::uint16_t(24120 + n), 2,
                       reinterpret_cast<std::uint8_t *>(&l) + offsetof(CanLine, running)});
    objects.push_back({std::uint16_t(24140 + n), 4,
                       reinterpret_cast<std::uint8_t *>(&l) + offsetof(CanLine, busLoadSum)});
    objects.push_back({std::uint16_t(24150 + n), 2,
                       reinterpret_cast<std::uint8_t *>(&l) + offsetof(CanLine, installedCount)});
  }
  objects.push_back(
      {24130, 2,
       reinterpret_cast<std::uint8_t *>(Table()) + offsetof(McmLineTable, groupPdoLines)});
  objects.push_back({24131, 12, &Table()->sdoServerRequest});
  ASSERT_EQ(objects.size(), 22u);
  for (const Object &o : objects) {
    std::uint8_t pattern[12];
    for (int i = 0; i < 12; ++i)
      pattern[i] = static_cast<std::uint8_t>(o.index + i);
    std::memcpy(o.field, pattern, o.size);
    std::uint8_t read[12] = {};
    ASSERT_EQ(FbObjectReadByIndex(o.index, read), kFbDone) << o.index;
    EXPECT_EQ(std::memcmp(read, pattern, o.size), 0) << o.index;
  }
}

TEST_F(McmTest, StartFillsTheOwnNodeOfEveryLine) {
  EXPECT_EQ(Table()->groupPdoLines, 1);
  EXPECT_EQ(Table()->firstCycle, 1);
  for (int n = 0; n < kMcmLines; ++n) {
    const CanLine &l = Line(n);
    const CanNodeRecord &own = l.nodes[0];
    EXPECT_EQ(own.nodeId, 32);
    EXPECT_EQ(own.deviceKind, 7);
    EXPECT_EQ(own.nmtState, 127);
    EXPECT_EQ(own.identifiers[kIdPdo1Receive], 0x220);
    EXPECT_EQ(own.identifiers[kIdSdoReceive], 0x620);
    EXPECT_EQ(l.secondSdoReceive, 0x660);
    EXPECT_EQ(l.installedCount, 1);
    EXPECT_EQ(l.highestRecord, 0);
    EXPECT_NE(l.timer, 0);
  }
  EXPECT_EQ(FbSystemCurrent()->timerCount, kMcmLines);
  // A second start keeps one timer per line.
  McmBlockStart(FbSystemCurrent(), instance_);
  EXPECT_EQ(FbSystemCurrent()->timerCount, kMcmLines);
}

TEST_F(McmTest, FirstCycleStartsTheSyncTimers) {
  Cycle();
  EXPECT_EQ(Table()->firstCycle, 0);
  for (int n = 0; n < kMcmLines; ++n) {
    EXPECT_EQ(Line(n).syncPeriod, 1000);
    std::uint32_t value = 0;
    ASSERT_EQ(FbTimerGet(Line(n).timer, &value, nullptr), kFbDone);
    EXPECT_EQ(value, 10000u);
  }
  host::ClockAdvance(3);
  std::uint32_t value = 0;
  FbTimerGet(Line(0).timer, &value, nullptr);
  EXPECT_EQ(value, 10000u - 30);
}

// Configured and started through the framework, as the start-up does: the
// state the framework sets at configuration is no error, so the scheduled
// steps go on running the block (and taking its mailbox) after the first.
TEST_F(McmTest, ScheduledStepsKeepRunningTheBlock) {
  std::uint16_t type = 0, handle = 0;
  ASSERT_EQ(FbInstanceFind(kMcmInstanceType, &type, &handle, nullptr), kFbDone);
  ASSERT_EQ(FbInstanceConfigure(type, handle, 1, 1, 2), kFbDone);
  ASSERT_EQ(FbInstanceCommand(type, handle, kFbCommandStart), kFbDone);
  const auto step = [this] {
    host::InterruptGuard interrupts;
    FbInstanceStep(FbSystemCurrent(), McmBlockCycle, instance_);
  };
  step(); // takes the start
  for (std::uint32_t n = 0; n < 4; ++n) {
    ASSERT_EQ(FbMessageSend(instance_, McmBusInstall, 0, 0, 100 + n, 0), 1);
    step();
    EXPECT_EQ(Line(0).syncPeriod, 100 + n) << "step " << n;
  }
  EXPECT_EQ(instance_->status & kFbStatusHalted, 0);
}

TEST_F(McmTest, AQueueHolds500FramesAndRefusesThe501st) {
  FrameQueue &q = Line(0).receiveQueue;
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int n = 0; n < 500; ++n)
    ASSERT_EQ(FrameQueuePut(&q, static_cast<std::uint16_t>(n), 3, data), 1) << n;
  EXPECT_EQ(FrameQueuePut(&q, 0x7FF, 3, data), 0);
  CanFrame f;
  for (int n = 0; n < 500; ++n) {
    ASSERT_EQ(FrameQueueGet(&q, &f), 1);
    EXPECT_EQ(f.identifier, n);
  }
  EXPECT_EQ(f.flags, 3);
  EXPECT_EQ(std::memcmp(f.data, "\1\2\3\0\0\0\0\0", 8), 0); // only the length is copied
  EXPECT_EQ(FrameQueueNotEmpty(&q), 0);
  EXPECT_EQ(FrameQueueGet(&q, &f), 0);
  // The indices wrap.
  for (int n = 0; n < 700; ++n) {
    ASSERT_EQ(FrameQueuePut(&q, static_cast<std::uint16_t>(n), 0, data), 1);
    ASSERT_EQ(FrameQueueGet(&q, &f), 1);
    ASSERT_EQ(f.identifier, n);
  }
}

TEST_F(McmTest, LinesAreServedInTurnAmongThoseThatRun) {
  Cycle();
  EXPECT_EQ(McmCurrentLine, 0); // none runs: the current line stays
  Cycle();
  EXPECT_EQ(McmCurrentLine, 0);
  Line(0).running = 1;
  Line(2).running = 1;
  std::vector<int> served;
  for (int n = 0; n < 5; ++n) {
    served.push_back(McmCurrentLine);
    Cycle();
  }
  EXPECT_EQ(served, (std::vector<int>{0, 2, 0, 2, 0}));
  // Each cycle takes every frame of the line it serves, and only of it.
  const std::uint8_t data[8] = {};
  for (int line : {0, 2})
    for (int n = 0; n < 3; ++n)
      FrameQueuePut(&Line(line).receiveQueue, 0x100, 8, data);
  ASSERT_EQ(McmCurrentLine, 2);
  Cycle();
  EXPECT_EQ(FrameQueueNotEmpty(&Line(2).receiveQueue), 0);
  EXPECT_EQ(FrameQueueNotEmpty(&Line(0).receiveQueue), 1);
  Cycle();
  EXPECT_EQ(FrameQueueNotEmpty(&Line(0).receiveQueue), 0);
}

TEST_F(McmTest, AStatusChangeIsLoggedOnceWhenItsLineIsServed) {
  FbEventLogClear();
  Line(1).running = 1;
  Cycle(); // line 0, then on to 1
  CanStatusSet(&Line(1), kCanStatusReceiveDropped);
  CanStatusSet(&Line(1), kCanStatusReceiveDropped);
  Cycle();
  Cycle();
  FbEventLogEntry e{};
  ASSERT_EQ(FbEventLogRead(&e), kFbDone);
  EXPECT_EQ(e.code, 24001);
  EXPECT_EQ(e.subCode, 24);
  EXPECT_EQ(e.length, 2);
  EXPECT_EQ(e.byteParameter, 1);
  EXPECT_EQ(e.wordParameter, kCanStatusReceiveDropped);
  EXPECT_EQ(e.data, 3u);
  EXPECT_EQ(FbEventLogRead(&e), kFbEventLogEmpty);
}

TEST_F(McmTest, TenCreateDestroyCyclesLeaveNothingBehind) {
  UsePciBoard(0x3451);
  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
  std::uint16_t type = 0;
  ASSERT_EQ(FbTypeRegister("FB MCM", 213, McmBlockCreate, McmBlockStart, McmBlockCycle,
                           McmBlockDestroy, &type),
            kFbDone);
  const FbSystem *system = FbSystemCurrent();
  const std::uint16_t objects = system->objectCount;
  EtsInterruptSave before[3];
  const int irqs[3] = {kWindowIrq, kParallelIrq, kPciIrq};
  for (int i = 0; i < 3; ++i)
    EtsSaveInterruptHandler(EtsPicGetIRQIntNumber(irqs[i]), &before[i]);
  for (int round = 0; round < 10; ++round) {
    std::uint16_t handle = 0;
    ASSERT_EQ(FbInstanceCreate(type, "MCM", kMcmInstanceType, &handle), kFbDone);
    FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &instance_);
    McmBlockStart(FbSystemCurrent(), instance_);
    ASSERT_EQ(Start(0, kCanPciFirst + 2), 1);
    ASSERT_EQ(Start(1, kCanPciFirst + 2), 1);
    ASSERT_EQ(Start(2, kCanMemoryWindow), 1);
    ASSERT_EQ(Start(3, kCanParallelNibble), 1);
    ASSERT_EQ(FbInstanceDestroy(type, handle), kFbDone);
    EXPECT_EQ(McmBlock, nullptr);
    EXPECT_EQ(system->objectCount, objects);
    EXPECT_EQ(system->timerCount, 0);
    for (int i = 0; i < 3; ++i) {
      EtsInterruptSave now{};
      EtsSaveInterruptHandler(EtsPicGetIRQIntNumber(irqs[i]), &now);
      EXPECT_EQ(now.handler, before[i].handler) << irqs[i];
      EXPECT_TRUE(host::PicMasked(irqs[i])) << irqs[i];
    }
  }
}

} // namespace
