// Task slots: the task configuration, the runners and the tick and motion
// tasks on the manual clock, with host functions standing for POUs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/fb_framework.h"
#include "plclink/kernel/fb_loop.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/segment_pointers.h"
#include "plclink/kernel/task_slots.h"
#include "tests/plclink/kernel/fb_fixture.h"

namespace {

// The marker cells the POUs count in, one per POU number.
std::atomic<int> markers[8];

template <int N> void CountingPou() {
  ++markers[N];
}

std::uint32_t Address(void (*f)()) {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(f));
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

class TaskSlotsTest : public FbTest {
protected:
  void SetUp() override {
    FbTest::SetUp();
    TaskSlotsClear();
    for (auto &m : markers)
      m = 0;
    PouSetAddress(1, Address(CountingPou<1>));
    PouSetAddress(2, Address(CountingPou<2>));
    PouSetAddress(3, Address(CountingPou<3>));
    PlcState = kPlcRun;
  }
  void TearDown() override {
    FbLoopStop();
    FbTest::TearDown();
    TaskSlotsClear();
    PlcState = kPlcStop;
    for (std::uint16_t pou = 1; pou <= 3; ++pou)
      PouSetAddress(pou, 0);
    SegmentPointerStore(kSegmentI, 0);
  }
};

TEST_F(TaskSlotsTest, ConfigurationFillsSlotsByName) {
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
  std::vector<std::uint16_t> expected(kTaskSlotCount, kTaskSlotEmpty);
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
  struct Case {
    std::uint8_t state;
    std::uint16_t pou;
    int runs;
  } cases[] = {{kPlcRun, 1, 1},
               {kPlcStop, 1, 0},
               {kPlcStopAtBreakpoint, 1, 0},
               {kPlcRun, 4, 0}, // a POU without code
               {kPlcRun, kTaskSlotEmpty, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.state) * 1000 + c.pou);
    markers[1] = 0;
    PlcState = c.state;
    TaskSlotSet(TASK_ERRPROT, c.pou);
    TaskRunErrProt();
    TaskRunSlot(TASK_ERRPROT);
    EXPECT_EQ(markers[1], 2 * c.runs);
  }
}

// Message 25009 with a = 0..3 runs slots 15..18.
TEST_F(TaskSlotsTest, SerialEventsRunSlotsFifteenToEighteen) {
  const std::uint16_t pous[4] = {1, 2, 3, 3};
  for (std::uint16_t a = 0; a < 4; ++a)
    TaskSlotSet(std::uint16_t(kTaskSioEventFirst + a), pous[a]);
  for (std::uint16_t a = 0; a <= 4; ++a)
    TaskRunSioEvent(a);
  EXPECT_EQ(markers[1], 1);
  EXPECT_EQ(markers[2], 1);
  EXPECT_EQ(markers[3], 2); // slots 17 and 18; a = 4 runs nothing
}

TEST_F(TaskSlotsTest, TickTasksCountOncePerPeriodWhileRunning) {
  TaskSlotSet(TASK_HIGHPRIOTICK, 1);
  TaskSlotSet(TASK_LOWPRIOTICK, 2);
  RunTicks(40);
  EXPECT_EQ(markers[1], 40);
  EXPECT_EQ(markers[2], 2);
  PlcState = kPlcStop;
  RunTicks(40);
  EXPECT_EQ(markers[1], 40);
  EXPECT_EQ(markers[2], 2);
}

// A code change holds the code lock: the tick task passes those ticks
// instead of waiting under the interrupt lock, and runs again afterwards.
TEST_F(TaskSlotsTest, TickTaskSkipsTicksWhileTheCodeChanges) {
  TaskSlotSet(TASK_HIGHPRIOTICK, 1);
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
  EXPECT_EQ(markers[1], 0);
  release = true;
  change.join();
  RunTicks(5);
  EXPECT_EQ(markers[1], 5);
}

// The motion thread waits on its period timer between runs: each period let
// go runs the task once, and none while the PLC is stopped.
TEST_F(TaskSlotsTest, MotionTaskCountsOncePerPeriodWhileRunning) {
  static std::uint8_t inputs[16];
  TaskSlotSet(TASK_MOTION, 3);
  SegmentPointerStore(kSegmentI, std::uint32_t(reinterpret_cast<std::uintptr_t>(inputs)));
  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
  auto motionWaiting = [] {
    for (int i = 0; i < 1000000 && host::ClockWaiters() == 0; ++i)
      std::this_thread::yield();
    return host::ClockWaiters() > 0;
  };
  ASSERT_TRUE(motionWaiting());
  const int first = markers[3];
  for (int period = 1; period <= 5; ++period) {
    RunTicks(1);
    ASSERT_TRUE(motionWaiting());
    EXPECT_EQ(markers[3], first + period);
  }
  PlcState = kPlcStop;
  for (int period = 1; period <= 5; ++period) {
    RunTicks(1);
    ASSERT_TRUE(motionWaiting());
  }
  EXPECT_EQ(markers[3], first + 5);
}

} // namespace
