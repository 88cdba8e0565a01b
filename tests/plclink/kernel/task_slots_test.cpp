// Task slots: the task configuration, the runners and the tick and motion
// tasks of a builder program on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/fb_loop.h"
#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/program_relocate.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/kernel/task_slots.h"
#include "tests/plclink/kernel/fb_fixture.h"
#include "tests/plclink/kernel/plc_fixture.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

// Where the POUs of plc_tasks count their runs in M.
enum : std::uint32_t {
  kMotionRuns = 0,
  kTickRuns = 4,
  kLowRuns = 8,
  kARuns = 12,
  kBRuns = 16,
  kBeforeStop = 20,
  kBehindStop = 24,
};

std::uint16_t Pou(const char *name) {
  return plctest::ProgramPou("plc_tasks", name);
}

struct TaskRecord {
  std::string name;
  std::uint16_t pou;
};

// A task configuration as the programming system writes it.
std::vector<std::uint8_t> Config(const std::vector<TaskRecord> &tasks) {
  std::vector<std::uint8_t> bytes = {0, std::uint8_t(tasks.size())};
  for (const TaskRecord &t : tasks) {
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), {3, 0, 1, 2, 3, 4}); // kind, u8, u32
    bytes.insert(bytes.end(), 10, 0xAA);           // the 10-byte block
    bytes.insert(bytes.end(), {std::uint8_t(t.pou), std::uint8_t(t.pou >> 8)});
    bytes.insert(bytes.end(), {9, 9, 9, 9}); // u32
    bytes.insert(bytes.end(), t.name.begin(), t.name.end());
    bytes.push_back(0);
    if ((bytes.size() - start) % 2 != 0)
      bytes.push_back(0xEE);
  }
  return bytes;
}

// plc_tasks loaded and running with its own task configuration, in a
// framework whose ticks and motion thread run the slots.
class TaskSlotsTest : public PlcKernelTest {
protected:
  void SetUp() override {
    PlcKernelTest::SetUp();
    ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
    ASSERT_EQ(plctest::LoadProgram("plc_tasks"), 0);
    const auto tasks = plctest::ReadFile(plctest::PlcFile("plc_tasks", "tasks.bin"));
    ASSERT_TRUE(TaskConfigLoad(tasks.data(), tasks.size()));
  }
  void TearDown() override {
    FbLoopStop();
    if (FbSystemCurrent() != nullptr) {
      EXPECT_EQ(FbSystemDestroy(), kFbDone);
    }
    PlcKernelTest::TearDown();
  }
};

bool MotionWaiting() {
  for (int i = 0; i < 1000000 && host::ClockWaiters() == 0; ++i)
    std::this_thread::yield();
  return host::ClockWaiters() > 0;
}

TEST_F(TaskSlotsTest, ConfigurationFillsSlotsByName) {
  std::vector<std::uint16_t> expected(kTaskSlotCount, kTaskSlotEmpty);
  expected[TASK_MOTION] = Pou("motion_task");
  expected[TASK_HIGHPRIOTICK] = Pou("tick_task");
  expected[TASK_LOWPRIOTICK] = Pou("low_task");
  expected[TASK_ERRPROT] = Pou("task_b");
  EXPECT_EQ(std::vector<std::uint16_t>(TaskSlotTable.begin(), TaskSlotTable.end()), expected);

  const std::string longName(90, 'X');
  const auto config = Config({{"TASK_MOTION", 7},
                              {"TASK_UNKNOWN", 3},
                              {"TASK_HIGHPRIOTICK", 5},
                              {"TASK_T01", 11},
                              {longName, 12},
                              {"TASK_HIGHPRIOTICK", 6}, // a later record wins
                              {"task_lowpriotick", 8},  // names match exactly
                              {"TASK_ERRPROT", 9}});
  ASSERT_TRUE(TaskConfigLoad(config.data(), config.size()));
  expected.assign(kTaskSlotCount, kTaskSlotEmpty);
  expected[TASK_MOTION] = 7;
  expected[TASK_HIGHPRIOTICK] = 6;
  expected[TASK_T01] = 11;
  expected[TASK_ERRPROT] = 9;
  EXPECT_EQ(std::vector<std::uint16_t>(TaskSlotTable.begin(), TaskSlotTable.end()), expected);

  // A new configuration starts from empty slots; one cut inside a record
  // keeps the records before it.
  const auto second = Config({{"TASK_SDOREQUEST1", 4}, {"TASK_SDOREQUEST2", 5}});
  ASSERT_TRUE(TaskConfigLoad(second.data(), second.size() - 3));
  EXPECT_EQ(TaskSlotTable[TASK_SDOREQUEST1], 4);
  EXPECT_FALSE(TaskSlotAssigned(TASK_SDOREQUEST2));
  EXPECT_FALSE(TaskSlotAssigned(TASK_MOTION));
  EXPECT_TRUE(TaskSlotSet(99, 1));
  EXPECT_FALSE(TaskSlotSet(100, 1));
  EXPECT_FALSE(TaskSlotAssigned(100));
}

TEST_F(TaskSlotsTest, RunnersCallTheSlotsPouOnlyWhileRunning) {
  const std::uint16_t a = Pou("task_a");
  // POU 200 has no code; POU 201 points at code outside the program
  // memories (a host function), which is never entered.
  PouSetAddress(201, std::uint32_t(reinterpret_cast<std::uintptr_t>(&FbLoopStop)));
  PouSetSize(201, 16);
  struct Case {
    std::uint8_t state;
    std::uint16_t pou;
    std::uint32_t runs;
  } cases[] = {
      {kPlcRun, a, 1},   {kPlcStop, a, 0},  {kPlcStopAtBreakpoint, a, 0}, {kPlcRunStepIn, a, 0},
      {kPlcRun, 200, 0}, {kPlcRun, 201, 0}, {kPlcRun, kTaskSlotEmpty, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.state) * 1000 + c.pou);
    MWordSet(kARuns, 0);
    PlcSetState(c.state);
    TaskSlotSet(TASK_SDOREQUEST1, c.pou);
    TaskRunSdoRequest1();
    TaskRunSlot(TASK_SDOREQUEST1);
    EXPECT_EQ(MWord(kARuns), 2 * c.runs);
  }
}

// Message 25009 with a = 0..3 runs slots 15..18.
TEST_F(TaskSlotsTest, SerialEventsRunSlotsFifteenToEighteen) {
  const std::uint16_t pous[4] = {Pou("low_task"), Pou("task_a"), Pou("task_b"), Pou("task_b")};
  for (std::uint16_t a = 0; a < 4; ++a)
    TaskSlotSet(std::uint16_t(kTaskSioEventFirst + a), pous[a]);
  for (std::uint16_t a = 0; a <= 4; ++a)
    TaskRunSioEvent(a);
  EXPECT_EQ(MWord(kLowRuns), 1u);
  EXPECT_EQ(MWord(kARuns), 1u);
  EXPECT_EQ(MWord(kBRuns), 2u); // slots 17 and 18; a = 4 runs nothing
}

TEST_F(TaskSlotsTest, TickTasksCountOncePerPeriodWhileRunning) {
  RunTicks(40);
  EXPECT_EQ(MWord(kTickRuns), 40u);
  EXPECT_EQ(MWord(kLowRuns), 2u);
  PlcSetState(kPlcStop);
  RunTicks(40);
  EXPECT_EQ(MWord(kTickRuns), 40u);
  EXPECT_EQ(MWord(kLowRuns), 2u);
}

// A code change holds the code lock: the tick task passes those ticks
// instead of waiting under the interrupt lock, and runs again afterwards.
TEST_F(TaskSlotsTest, TickTaskSkipsTicksWhileTheCodeChanges) {
  std::atomic<bool> held{false}, release{false};
  std::thread change([&] {
    CodeLockWriter lock;
    held = true;
    while (!release)
      std::this_thread::yield();
  });
  while (!held)
    std::this_thread::yield();
  RunTicks(5);
  EXPECT_EQ(MWord(kTickRuns), 0u);
  release = true;
  change.join();
  RunTicks(5);
  EXPECT_EQ(MWord(kTickRuns), 5u);
}

// The motion thread waits on its period timer between runs: each period let
// go runs the task once, and none while the PLC is stopped.
TEST_F(TaskSlotsTest, MotionTaskCountsOncePerPeriodWhileRunning) {
  TaskSlotSet(TASK_HIGHPRIOTICK, kTaskSlotEmpty);
  TaskSlotSet(TASK_LOWPRIOTICK, kTaskSlotEmpty);
  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
  ASSERT_TRUE(MotionWaiting());
  const std::uint32_t first = MWord(kMotionRuns);
  for (std::uint32_t period = 1; period <= 5; ++period) {
    RunTicks(1);
    ASSERT_TRUE(MotionWaiting());
    EXPECT_EQ(MWord(kMotionRuns), first + period);
  }
  PlcSetState(kPlcStop);
  for (int period = 1; period <= 5; ++period) {
    RunTicks(1);
    ASSERT_TRUE(MotionWaiting());
  }
  EXPECT_EQ(MWord(kMotionRuns), first + 5);
}

// A stop place reached by a task halts only on the PLC thread; on any other
// thread the task goes on behind the word.
TEST_F(TaskSlotsTest, StopPlaceHaltsOnlyOnThePlcThread) {
  const auto stops =
      plctest::ProgramNumbers("plc_tasks", {"\"stops\"", "\"pou\": ", "\"offset\": "});
  ASSERT_EQ(stops.size(), 3u);
  const auto pou = std::uint16_t(stops[1]);
  ASSERT_EQ(pou, Pou("stop_task"));
  ASSERT_EQ(PouWriteCodeWord(pou, stops[2], BreakpointOpcode(0)) & 0xFFFF, 0x9066u);
  TaskSlotSet(kTaskSioEventFirst, pou);
  capturePointHits.clear();
  std::thread([] { TaskRunSioEvent(0); }).join();
  EXPECT_TRUE(capturePointHits.empty());
  EXPECT_EQ(MWord(kBeforeStop), 1u);
  EXPECT_EQ(MWord(kBehindStop), 1u);
  TaskRunSioEvent(0);
  ASSERT_EQ(capturePointHits.size(), 1u);
  EXPECT_EQ(capturePointHits[0].address, PouCodeAddress(pou, stops[2]));
  EXPECT_EQ(MWord(kBehindStop), 2u);
}

// An online change while the motion task runs on its own thread: the old
// POUs are copied one per cycle, the table switches under the code lock,
// and the task counts on once per period, from the new code after the
// switch.
TEST_F(TaskSlotsTest, OnlineChangeWhileTheMotionTaskRuns) {
  TaskSlotSet(TASK_HIGHPRIOTICK, kTaskSlotEmpty);
  TaskSlotSet(TASK_LOWPRIOTICK, kTaskSlotEmpty);
  const std::uint16_t motion = Pou("motion_task");
  // The new image in the backup memory, relocated against the same data
  // memory as a download's would be; its motion task replaces the old one.
  const auto image = plctest::ReadFile(plctest::PlcFile("plc_tasks", "image128.bin"));
  const std::uint32_t newCode = BackupMemBase();
  ASSERT_GE(CodeMemSize(kMemBackup), 2 * image.size());
  {
    CodeLockWriter lock;
    std::memcpy(At(newCode), image.data(), image.size());
    std::uint32_t fixups;
    std::memcpy(&fixups, image.data() + 0x14, sizeof fixups);
    std::uint16_t *list = At<std::uint16_t>(newCode + fixups);
    ASSERT_EQ(ProgramRelocate(newCode, &list), 0);
    PouSetAddress(motion, newCode + (PouGetAddress(motion) - CodeMemBase()));
  }
  const std::uint32_t oldCode = CodeMemBase();
  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
  ASSERT_TRUE(MotionWaiting());
  const std::uint32_t first = MWord(kMotionRuns);
  constexpr std::uint32_t kPeriods = 100;
  std::atomic<std::uint32_t> periods{0};
  std::atomic<bool> missed{false};
  // Each tick lets one motion period go; the next comes once it has run.
  std::thread ticker([&] {
    for (std::uint32_t period = 1; period <= kPeriods && !missed; ++period) {
      RunTicks(1);
      int spins = 0;
      while (MWord(kMotionRuns) != first + period && ++spins < 10000000)
        std::this_thread::yield();
      missed = MWord(kMotionRuns) != first + period;
      periods = period;
    }
  });
  OnlineChangeBegin(newCode + ((image.size() + 15) & ~15u));
  int cycles = 0;
  while (CodeStateGet() == kCodeOnlineChange && cycles < 100) {
    // One PLC cycle per motion period, so the change spans many of them.
    const std::uint32_t seen = periods;
    while (periods == seen && !missed && periods < kPeriods)
      std::this_thread::yield();
    PlcCycle();
    ++cycles;
  }
  ticker.join();
  EXPECT_FALSE(missed);
  EXPECT_EQ(MWord(kMotionRuns), first + kPeriods);
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_GT(cycles, 5);
  EXPECT_EQ(CodeMemBase(), newCode);
  EXPECT_EQ(BackupMemBase(), oldCode);
  EXPECT_TRUE(CodeMemContains(PouGetAddress(motion), PouGetSize(motion)));
  std::uint32_t error = 1;
  PlcGetLastError(&error, nullptr);
  EXPECT_EQ(error, 0u);
}

// Breakpoint words set and cleared thousands of times in the POU the motion
// task runs on its own thread: each write is one store under the code lock,
// so the task never meets half a word and counts exactly on both sides of
// the stop place.
TEST_F(TaskSlotsTest, BreakpointWordsChangeUnderARunningMotionTask) {
  TaskSlotSet(TASK_HIGHPRIOTICK, kTaskSlotEmpty);
  TaskSlotSet(TASK_LOWPRIOTICK, kTaskSlotEmpty);
  const auto stops =
      plctest::ProgramNumbers("plc_tasks", {"\"stops\"", "\"pou\": ", "\"offset\": "});
  ASSERT_EQ(stops.size(), 3u);
  const auto pou = std::uint16_t(stops[1]);
  const std::uint16_t built = PouReadCodeWord(pou, stops[2]);
  TaskSlotSet(TASK_MOTION, pou);
  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
  ASSERT_TRUE(MotionWaiting());
  const std::uint32_t first = MWord(kBeforeStop);
  constexpr std::uint32_t kPeriods = 200;
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    for (std::uint32_t period = 1; period <= kPeriods; ++period) {
      RunTicks(1);
      for (int spins = 0; MWord(kBehindStop) != first + period && spins < 10000000; ++spins)
        std::this_thread::yield();
    }
    done = true;
  });
  std::uint32_t writes = 0;
  while (!done || writes < 2000) {
    PouWriteCodeWord(pou, stops[2], writes % 2 ? built : BreakpointOpcode(0));
    ++writes;
  }
  ticker.join();
  EXPECT_EQ(PouWriteCodeWord(pou, stops[2], built) & 0xFFFF,
            writes % 2 ? BreakpointOpcode(0) : built);
  EXPECT_EQ(MWord(kBeforeStop), first + kPeriods);
  EXPECT_EQ(MWord(kBehindStop), first + kPeriods);
  std::uint32_t error = 1;
  PlcGetLastError(&error, nullptr);
  EXPECT_EQ(error, 0u);
}

} // namespace
