// The PLC block in a framework of its own: its steps, its messages with the
// CANopen master, and a destroy that leaves nothing behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/memory_check.h"
#include "plclink/driver/plc_system.h"
#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_block.h"
#include "plclink/kernel/plc_block_record.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/kernel/task_slots.h"
#include "tests/plclink/kernel/task_slots_probe.h"

namespace {

// A stand-in for the CANopen master: an instance of type 24 that keeps what
// is posted to it.
FbInstance *MasterCreate(FbSystem *, const char *, std::uint16_t) {
  return new FbInstance{};
}
std::uint16_t MasterStart(FbSystem *, FbInstance *) {
  return 1;
}
void MasterCycle(FbSystem *, FbInstance *) {}
std::uint16_t MasterDestroy(FbSystem *, FbInstance *instance) {
  delete instance;
  return 1;
}

// Takes the messages out in the order they come and leaves the mailbox empty, so a later call
// returns only what was posted in between.
std::vector<FbMessage> Drain(FbInstance *mailbox) {
  std::vector<FbMessage> out;
  FbMessage m;
  while (FbMessageGet(mailbox, &m))
    out.push_back(m);
  return out;
}

class PlcBlockTest : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
    std::uint16_t masterType = 0, plcType = 0;
    ASSERT_EQ(FbTypeRegister("master", 213, MasterCreate, MasterStart, MasterCycle, MasterDestroy,
                             &masterType),
              kFbDone);
    // The master exists before the PLC block, so it can receive what the block posts while it is
    // set up. Both instances are looked up by their numbers, 24 and 53.
    ASSERT_EQ(FbInstanceCreate(masterType, "master", 24, nullptr), kFbDone);
    ASSERT_EQ(FbInstanceFind(24, nullptr, nullptr, &master), kFbDone);
    ASSERT_EQ(FbTypeRegister("FB MORVANE #53 [V2.01 09.09.2000]", 201, PlcBlockCreate,
                             PlcBlockStart, PlcBlockCycle, PlcBlockDestroy, &plcType),
              kFbDone);
    // Saved before the PLC block is created, so the destroy test can tell whether the signal
    // handler of that time is back.
    sigaction(SIGSEGV, nullptr, &before);
    // Set before the block is created, so no step tries to load a boot project.
    PlcSkipBootProject = 1;
    ASSERT_EQ(FbInstanceCreate(plcType, "MORVANE #53 (Morvane-LZS 2.01)", 53, &plcHandle), kFbDone);
    ASSERT_EQ(FbInstanceFind(53, &plcTypeHandle, nullptr, &plc), kFbDone);
    ASSERT_EQ(FbInstanceConfigure(plcType, plcHandle, 1, 1, 0), kFbDone);
    task_probe::Reset();
  }
  void TearDown() override {
    // The system may already be gone, for example if SetUp failed at its creation.
    if (FbSystemCurrent())
      FbSystemDestroy();
  }
  FbInstance *master = nullptr;
  FbInstance *plc = nullptr;
  std::uint16_t plcHandle = 0, plcTypeHandle = 0;
  // The word struct is needed here, because a function of the same name hides the type.
  struct sigaction before {};
};

TEST_F(PlcBlockTest, StepsToStopAndReadyWithoutBootProject) {
  // The start told the master where the PLC program's SDO entries are.
  auto started = Drain(master);
  // First the CANopen client's reply mailbox, on each of the four lines.
  ASSERT_EQ(started.size(), 6u);
  for (std::uint16_t line = 0; line < 4; ++line) {
    EXPECT_EQ(started[line].code, 24050);
    EXPECT_EQ(started[line].a, line);
  }
  // Drops the four line messages, so indexes 0 and 1 now mean the SDO messages.
  started.erase(started.begin(), started.begin() + 4);
  EXPECT_EQ(started[0].code, 24039);
  EXPECT_EQ(started[0].a, 0x590D);
  EXPECT_EQ(started[0].b, 0x590D);
  EXPECT_EQ(started[0].c, 0x3141u);
  EXPECT_EQ(started[1].code, 24040);
  EXPECT_EQ(started[1].a, 53100);
  EXPECT_EQ(started[1].b, 53101);
  EXPECT_EQ(started[1].d, std::uint32_t(reinterpret_cast<std::uintptr_t>(plc)));
  std::uint32_t upload = 0;
  // The object has the number the master was just given in 24040, and its value is the address of
  // the exchange buffer.
  ASSERT_EQ(FbObjectFind(53100, &upload), kFbDone);
  EXPECT_EQ(reinterpret_cast<PlcExchangeBuffer *>(std::uintptr_t(upload))->capacity, 256u);
  EXPECT_NE(CodeMemBase(), 0u);

  // Cleared first, so that the 1 found later must come from the steps.
  PlcReadyFlag = 0;
  for (int step = 0; step < 4; ++step)
    PlcBlockCycle(FbSystemCurrent(), plc);
  EXPECT_EQ(plc->state, 2);
  EXPECT_EQ(plc->reportedState, 2);
  EXPECT_EQ(PlcReadyFlag, 1u);
  EXPECT_EQ(PlcState, kPlcStop);
  for (std::uint32_t cell : SegmentPointers)
    EXPECT_EQ(cell, 0u);
}

TEST_F(PlcBlockTest, NodeStateAndTaskMessages) {
  // Discards the messages from the start, as each case below expects an empty mailbox.
  Drain(master);
  struct Case {
    std::uint16_t code, a, b;
    // The slots expected to run, in ascending order, with a slot listed once for each run.
    std::vector<std::uint16_t> tasks;
  };
  const Case cases[] = {
      {24009, 0x0201, 0x0500, {24}}, // operational, node not in use: no PDOs
      {24009, 0x0201, 0x0400, {24}}, {25009, 2, 0, {17}}, {25009, 4, 0, {}}, {24042, 1, 2, {}},
  };
  for (const Case &c : cases) {
    task_probe::Reset();
    // Only queues the message; the block handles it in the cycle called next.
    FbMessageSend(plc, c.code, c.a, c.b, 3, 4);
    PlcBlockCycle(FbSystemCurrent(), plc);
    // Adds each slot number as many times as it ran, so a task that ran twice would give {24, 24}
    // and fail, as would a run in any other slot.
    std::vector<std::uint16_t> run;
    for (std::uint16_t slot = 0; slot < kTaskSlotCount; ++slot)
      run.insert(run.end(), task_probe::Runs(slot), slot);
    EXPECT_EQ(run, c.tasks) << c.code << " " << c.a;
    EXPECT_TRUE(Drain(master).empty());
  }
  // Both records outlast the cases after them: 0x0400 comes from the second 24009 message, which
  // replaced the 0x0500 of the first, and 2 from the 24042 message.
  EXPECT_EQ(PlcBlockStateOf(plc)->lastNodeState.b, 0x0400);
  EXPECT_EQ(PlcBlockStateOf(plc)->lastPlcInfo.b, 2);
}

TEST_F(PlcBlockTest, DestroyLeavesNothingBehind) {
  for (int step = 0; step < 3; ++step)
    PlcBlockCycle(FbSystemCurrent(), plc);
  // The addresses are copied now, because the destroy sets the bases to 0 and the checks after it
  // still need the old ones.
  const std::uint32_t code = CodeMemBase(), data = DataMemBase();
  const std::uint32_t retain = TargetSettingsGet().retainBuffer;
  ASSERT_TRUE(host::MemoryRegionCheck(code, 16, false));
  EXPECT_FALSE(host::MemoryRegionCheck(code, 1, true)) << "code is registered read-only";
  ASSERT_TRUE(host::MemoryRegionCheck(retain, 16, true));
  // Empties the mailbox of the start messages, so that only what the destroy itself posts is
  // counted.
  Drain(master);
  ASSERT_EQ(FbInstanceDestroy(plcTypeHandle, plcHandle), kFbDone);
  const auto released = Drain(master);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].code, 24041);
  EXPECT_EQ(CodeMemBase(), 0u);
  EXPECT_EQ(DataMemBase(), 0u);
  // One byte and read access is the weakest request, so a refusal shows that the start of the
  // region is no longer registered at all.
  EXPECT_FALSE(host::MemoryRegionCheck(code, 1, false));
  EXPECT_FALSE(host::MemoryRegionCheck(data, 1, false));
  EXPECT_FALSE(host::MemoryRegionCheck(retain, 1, false));
  std::uint32_t upload = 0;
  // The object must go with the block, or a lookup would still return the address of its buffer.
  EXPECT_NE(FbObjectFind(53100, &upload), kFbDone);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

} // namespace
