/*
 * Checks how ticks, loop threads and the motion task share the work of running function blocks.
 * The fixture registers a block type that notes the tick of each of its cycles, so a test moves
 * the clock by hand and compares the noted ticks with the expected ones. Ticks alone keep timers,
 * blink bits and the tick tasks going; blocks are stepped only after FbLoopStart. The loop and
 * motion threads run in real time, so those tests poll for a result and wait for the loop's end
 * before they compare final counts.
 */
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/kernel.h"
#include "plclink/kernel/segment_pointers.h"
#include "plclink/kernel/task_slots.h"
#include "tests/plclink/kernel/fb_fixture.h"
#include "tests/plclink/kernel/task_slots_probe.h"

namespace {

// A block that records the tick count of each of its cycles.
struct RecordingBlock {
  // Must stay the first member: the framework holds only &block->base, and the callbacks cast that
  // address back to the whole block.
  FbInstance base;
  std::vector<std::uint64_t> ticks;
};

FbInstance *RecordingCreate(FbSystem *, const char *, std::uint16_t) {
  RecordingBlock *block = new (std::nothrow) RecordingBlock{};
  return block == nullptr ? nullptr : &block->base;
}
// The braces make 0xFFFF unsigned before the shift; as a plain int, the shift by 16 would reach
// the sign bit.
std::uint16_t RecordingStart(FbSystem *, FbInstance *instance) {
  // Configuration leaves no state accepted yet; that is no error.
  instance->stateFilter[0] =
      kFbFilterUsed | kFbFilterCompareReported | kFbFilterNoError | std::uint32_t{0xFFFF} << 16;
  return 1;
}
// Copies the state to the reported one, so the two agree after each cycle, then notes the current
// tick. In time base 0 this runs on a loop thread, so a test may read the vector only once that
// thread has ended.
void RecordingCycle(FbSystem *system, FbInstance *instance) {
  instance->reportedState = instance->state;
  reinterpret_cast<RecordingBlock *>(instance)->ticks.push_back(system->tickCounter.load());
}
// The delete goes through the full type, so that the vector of ticks is freed along with the base.
std::uint16_t RecordingDestroy(FbSystem *, FbInstance *instance) {
  delete reinterpret_cast<RecordingBlock *>(instance);
  return 1;
}

// Polls for up to 2000 sleeps of 5 ms, about ten seconds. The closing call catches a condition
// that came true during the last sleep; since it also runs after a success, the condition has to
// stay true once reached.
template <class Pred> bool Eventually(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Counts the threads of this process by the name the kernel shows in each thread's comm file. A
// thread that ends between the listing and the open gives an empty line, which matches no name
// asked for here. If the directory can't be opened, the loop ends at once and the count is 0.
int ThreadsNamed(const std::string &name) {
  int count = 0;
  DIR *tasks = opendir("/proc/self/task");
  while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    count += line == name;
  }
  if (tasks) {
    closedir(tasks);
  }
  return count;
}

class FbTimeTest : public FbTest {
protected:
  void SetUp() override {
    task_probe::Reset();
    FbTest::SetUp();
    ASSERT_EQ(FbTypeRegister("FB RECORD", 7, RecordingCreate, RecordingStart, RecordingCycle,
                             RecordingDestroy, &type_),
              kFbDone);
  }
  void TearDown() override {
    FbTest::TearDown();
    // The motion test leaves the address of its input buffer in a cell, so the cells are zeroed
    // before the next test.
    for (std::uint32_t &cell : SegmentPointers) {
      cell = 0;
    }
    task_probe::Reset();
  }
  // A configured, started instance of the recording block.
  RecordingBlock *Started(std::uint16_t timeBase, std::uint16_t reload) {
    std::uint16_t handle = 0;
    EXPECT_EQ(FbInstanceCreate(type_, "REC", 1, &handle), kFbDone);
    EXPECT_EQ(FbInstanceConfigure(type_, handle, reload, 1, timeBase), kFbDone);
    EXPECT_EQ(FbInstanceCommand(type_, handle, kFbCommandStart), kFbDone);
    return reinterpret_cast<RecordingBlock *>(system()->types[type_ - 1].instances[handle - 1]);
  }
  std::uint8_t Status() const { return system()->statusBits.load(); }
  // Moves the clock to the given tick count.
  void RunTo(std::uint64_t tick) { RunTicks(int(tick - system()->tickCounter.load())); }

  // Type handle filled in by SetUp; it counts from 1, so 0 means not registered yet.
  std::uint16_t type_ = 0;
};

TEST_F(FbTimeTest, TicksOnlyKeepTimeUntilTheLoopStarts) {
  task_probe::Assign(TASK_HIGHPRIOTICK);
  task_probe::Assign(TASK_LOWPRIOTICK);
  RecordingBlock *everyTick = Started(2, 1);
  RecordingBlock *slow = Started(1, 1);
  std::uint16_t timer = 0;
  ASSERT_EQ(FbTimerCreate(0, &timer), kFbDone);
  ASSERT_EQ(FbTimerControl(timer, kFbTimerStart), kFbDone);
  RunTicks(40);
  EXPECT_TRUE(everyTick->ticks.empty());
  EXPECT_TRUE(slow->ticks.empty());
  EXPECT_EQ(everyTick->base.request, kFbRequestStart); // not even stepped
  std::uint32_t value = 0;
  ASSERT_EQ(FbTimerGet(timer, &value, nullptr), kFbDone);
  // The timer gains 10 on each tick, so 40 ticks make 400, although the loop has not started.
  EXPECT_EQ(value, 400u);
  EXPECT_EQ(task_probe::Runs(TASK_HIGHPRIOTICK), 40);
  EXPECT_EQ(task_probe::RunTicks(TASK_LOWPRIOTICK), (std::vector<std::uint64_t>{20, 40}));

  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
  RunTicks(3);
  // Tick 41 is the first after the loop start and only starts the block; its cycles follow on 42
  // and 43. The slow block would get its first step at tick 60.
  EXPECT_EQ(everyTick->ticks, (std::vector<std::uint64_t>{42, 43}));
}

// Time base 2 steps its instances on every tick, time base 1 on every 20th;
// an instance runs on the first step and then on every reload-th; its first
// cycle follows the step that starts it.
TEST_F(FbTimeTest, TimeBasesRunInstancesByTheirDividers) {
  task_probe::Assign(TASK_LOWPRIOTICK);
  const struct {
    std::uint16_t timeBase;
    std::uint16_t reload;
    std::vector<std::uint64_t> firstCycles;
  } cases[] = {
      {2, 1, {2, 3, 4}},
      {2, 3, {4, 7, 10}},
      {1, 1, {40, 60, 80}},
  };
  // All three blocks are started before the clock moves, so they count from the same tick 0.
  RecordingBlock *blocks[3];
  for (int i = 0; i < 3; ++i) {
    blocks[i] = Started(cases[i].timeBase, cases[i].reload);
  }
  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
  RunTicks(80);
  for (int i = 0; i < 3; ++i) {
    // Has to be an ASSERT, as the next check reads three elements. Tick 80 is just enough for the
    // slowest case: started at 20, it cycles at 40, 60 and 80.
    ASSERT_GE(blocks[i]->ticks.size(), 3u) << "case " << i;
    EXPECT_EQ(std::vector<std::uint64_t>(blocks[i]->ticks.begin(), blocks[i]->ticks.begin() + 3),
              cases[i].firstCycles)
        << "case " << i;
  }
  EXPECT_EQ(task_probe::RunTicks(TASK_LOWPRIOTICK), (std::vector<std::uint64_t>{20, 40, 60, 80}));
}

TEST_F(FbTimeTest, FastBlinkRunsTenTimesFasterWhileTheLogHoldsEntries) {
  const struct {
    std::uint64_t tick;
    bool on;
  } quiet[] = {{1000, false}, {1001, true}, {2000, true}, {2001, false}};
  for (const auto &c : quiet) {
    RunTo(c.tick);
    EXPECT_EQ(bool(Status() & kFbStatusFastBlink), c.on) << "tick " << c.tick;
  }
  // Written at tick 2001, just as the bit went off. The short count begins there: still off at
  // 2101, on at 2102, then a change every 100 ticks instead of every 1000.
  ASSERT_EQ(FbEventLogWrite(1, 0, 0, 0, 0, 0), kFbDone);
  const struct {
    std::uint64_t tick;
    bool on;
  } logged[] = {{2101, false}, {2102, true}, {2201, true}, {2202, false}, {2303, true}};
  for (const auto &c : logged) {
    RunTo(c.tick);
    EXPECT_EQ(bool(Status() & kFbStatusFastBlink), c.on) << "tick " << c.tick;
  }
  // Back to the slow period, restarted, once the log is read empty.
  ASSERT_EQ(FbEventLogRead(nullptr), kFbDone);
  RunTo(2304 + 1000);
  EXPECT_TRUE(Status() & kFbStatusFastBlink);
}

TEST_F(FbTimeTest, SlowBlinkHasATenSecondPeriod) {
  // Both changes fall on multiples of 20 and lie 5000 ticks apart: on at 5020, off at 10020.
  const struct {
    std::uint64_t tick;
    bool on;
  } cases[] = {{5019, false}, {5020, true}, {10019, true}, {10020, false}};
  for (const auto &c : cases) {
    RunTo(c.tick);
    EXPECT_EQ(bool(Status() & kFbStatusSlowBlink), c.on) << "tick " << c.tick;
  }
}

// Atomic because the loop thread counts while the test thread reads. It outlives a test, so the
// test sets it to 0 first.
std::atomic<int> hookPasses;
void CountingHook(FbSystem *) {
  ++hookPasses;
}

TEST_F(FbTimeTest, LoopThreadsRunTimeBaseZeroUntilStopped) {
  const std::size_t tickCallbacks = host::CallbackCount(ETS_CB_TICK);
  hookPasses = 0;
  RecordingBlock *loop = Started(0, 1);
  // A value other than 0, so that the check below shows that the start cleared it.
  system()->longestCycleTime[0] = 9;
  ASSERT_EQ(FbLoopStart(CountingHook), kFbDone);
  EXPECT_EQ(system()->longestCycleTime[0], 0u);
  EXPECT_EQ(system()->runFlag.load(), 1);
  ASSERT_TRUE(Eventually([&] { return hookPasses > 10; }));
  EXPECT_TRUE(Eventually(
      [] { return ThreadsNamed("Morvane loop") == 1 && ThreadsNamed("Task Motion") == 1; }));
  // A second start while running starts nothing more.
  ASSERT_EQ(FbLoopStart(nullptr), kFbDone);

  ASSERT_EQ(FbLoopStop(), kFbDone);
  // FbLoopStop comes first, then the wait for the end. Without the wait, a last pass could still
  // change the two counts taken next.
  FbLoopWaitEnded();
  const int passes = hookPasses;
  const std::size_t cycles = loop->ticks.size();
  EXPECT_GT(cycles, 0u);
  RunTicks(5);
  // Real time as well as ticks must pass, since a loop thread still alive would run on without the
  // manual clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(hookPasses, passes);
  EXPECT_EQ(loop->ticks.size(), cycles);
  EXPECT_TRUE(Eventually(
      [] { return ThreadsNamed("Morvane loop") == 0 && ThreadsNamed("Task Motion") == 0; }));

  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  // The count was taken while the system existed, so it includes the system's own two callbacks,
  // which must be gone now.
  EXPECT_EQ(host::CallbackCount(ETS_CB_TICK), tickCallbacks - 2);
}

// A pass that waits inside (a PLC halted at a breakpoint) ends its wait
// when the loop is stopped, so shut-down never hangs on it.
TEST_F(FbTimeTest, ShutDownEndsAPassThatWaitsForTheStop) {
  // Static, because a lambda without captures is needed for the hook and can still use it.
  static std::atomic<bool> waiting;
  waiting = false;
  ASSERT_EQ(FbLoopStart([](FbSystem *) {
              waiting = true;
              while (FbLoopRunning()) {
                Sleep(0);
              }
            }),
            kFbDone);
  ASSERT_TRUE(Eventually([] { return waiting.load(); }));
  // No FbLoopStop before this call: the destroy itself has to end the loop, which frees the
  // spinning hook.
  EXPECT_EQ(FbSystemDestroy(), kFbDone);
  EXPECT_FALSE(FbLoopRunning());
}

TEST_F(FbTimeTest, MotionTaskRunsEveryMillisecondOnceSegmentsArePublished) {
  static std::uint8_t inputs[16];
  const struct {
    bool published;
    bool assigned;
    bool runs;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto &c : cases) {
    // Clears the run counts and the slot of the case before; the third case depends on having no
    // motion task assigned.
    task_probe::Reset();
    if (c.assigned) {
      task_probe::Assign(TASK_MOTION);
    }
    SegmentPointers[kSegmentI] =
        c.published ? std::uint32_t(reinterpret_cast<std::uintptr_t>(inputs)) : 0;
    ASSERT_EQ(FbLoopStart(nullptr), kFbDone);
    // The period timer does not queue missed periods, so each period is let
    // go only once the thread has taken the one before (a loaded machine).
    for (int tick = 1; tick <= 10; ++tick) {
      RunTicks(1);
      if (c.runs) {
        ASSERT_TRUE(Eventually([&] { return task_probe::Runs(TASK_MOTION) >= tick; }));
      }
    }
    ASSERT_EQ(FbLoopStop(), kFbDone);
    FbLoopWaitEnded();
    const int runs = task_probe::Runs(TASK_MOTION);
    if (c.runs) {
      // One pass at the start, then one per period.
      EXPECT_GE(runs, 10);
      EXPECT_LE(runs, 12);
    } else {
      EXPECT_EQ(runs, 0);
    }
  }
}

} // namespace
