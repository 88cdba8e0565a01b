/*
 * Checks how a step turns requests into status changes and cycles. A command leaves its request in
 * the instance, and a later FbInstanceStep acts on it, so tests alternate Command and Step and
 * then look at the status bits and the cycle count. The fixture supplies one configured instance
 * that is not yet running. Stepping is done by hand except in the last test, where a second thread
 * steps while commands arrive.
 */
#include <atomic>
#include <thread>

#include "tests/plclink/kernel/fb_fixture.h"

namespace {

class FbStepTest : public FbTest {
protected:
  void SetUp() override {
    FbTest::SetUp();
    type_ = RegisterType();
    in_ = CreateInstance(type_, 3, &handle_);
    ASSERT_EQ(FbInstanceConfigure(type_, handle_, 1, 1, 0), kFbDone);
    // With differing values a cycle sends a state report and, if no filter excuses the state,
    // requests a halt, which would upset the cycle counts in the other tests.
    in_->reportedState = in_->state; // a block that keeps its state reported
  }
  void Step() { FbInstanceStep(system(), TestBlockCycle, in_); }
  FbError Command(std::uint16_t command) { return FbInstanceCommand(type_, handle_, command); }
  // Takes one step, which sets the running bit but runs no cycle, so counts still start at 0.
  void StartRunning() {
    ASSERT_EQ(Command(kFbCommandStart), kFbDone);
    Step();
    ASSERT_TRUE(in_->status & kFbStatusRunning);
  }

  std::uint16_t type_ = 0;
  std::uint16_t handle_ = 0;
  FbInstance *in_ = nullptr;
};

TEST_F(FbStepTest, NothingRunsBeforeConfiguration) {
  std::uint16_t h = 0;
  FbInstance *other = CreateInstance(type_, 4, &h);
  // The step ignores an unconfigured instance altogether: the request stays pending instead of
  // being dropped.
  other->request = kFbRequestStart;
  FbInstanceStep(system(), TestBlockCycle, other);
  EXPECT_EQ(Cycles(other), 0);
  EXPECT_EQ(other->request, kFbRequestStart);
  EXPECT_FALSE(other->status & kFbStatusRunning);
}

TEST_F(FbStepTest, FirstCycleComesOneStepAfterStart) {
  ASSERT_EQ(Command(kFbCommandStart), kFbDone);
  Step();
  EXPECT_TRUE(in_->status & kFbStatusRunning);
  EXPECT_EQ(in_->request, 0);
  EXPECT_EQ(Cycles(in_), 0);
  Step();
  EXPECT_EQ(Cycles(in_), 1);
  EXPECT_FALSE(in_->status & kFbStatusInCycle);
}

TEST_F(FbStepTest, StopReturnsToConfigured) {
  StartRunning();
  in_->state = 4;
  in_->reportedState = 4;
  ASSERT_EQ(Command(kFbCommandStop), kFbDone);
  Step();
  // The step that carries out the stop still runs a cycle, taking the count from 0 to 1.
  EXPECT_EQ(Cycles(in_), 1);
  EXPECT_EQ(in_->state, 0);
  EXPECT_EQ(in_->reportedState, 0xFFFF);
  EXPECT_EQ(in_->status & (kFbStatusRunning | kFbStatusPaused), 0);
  EXPECT_TRUE(in_->status & kFbStatusConfigured);
  EXPECT_EQ(in_->request, 0);
  // The command itself refuses a stop for an instance that is not running; no step is needed to
  // find out.
  EXPECT_EQ(Command(kFbCommandStop), kFbCommandNotApplicable);
}

TEST_F(FbStepTest, PauseAndSingleStep) {
  StartRunning();
  ASSERT_EQ(Command(kFbCommandPause), kFbDone);
  Step();
  EXPECT_TRUE(in_->status & kFbStatusPaused);
  EXPECT_EQ(Cycles(in_), 0);
  // A single step allows one cycle and leaves the pause in force, so the second Step keeps the
  // count at 1.
  ASSERT_EQ(Command(kFbCommandSingleStep), kFbDone);
  Step();
  EXPECT_EQ(Cycles(in_), 1);
  Step();
  EXPECT_EQ(Cycles(in_), 1);
  // Resume runs a cycle in the same step that lifts the pause, unlike Continue after a halt, which
  // needs one step more.
  ASSERT_EQ(Command(kFbCommandResume), kFbDone);
  Step();
  EXPECT_FALSE(in_->status & kFbStatusPaused);
  EXPECT_EQ(Cycles(in_), 2);
}

TEST_F(FbStepTest, HaltContinueAndStopWhileHalted) {
  StartRunning();
  ASSERT_EQ(Command(kFbCommandHalt), kFbDone);
  Step();
  EXPECT_TRUE(in_->status & kFbStatusHalted);
  EXPECT_EQ(Cycles(in_), 0);
  ASSERT_EQ(Command(kFbCommandContinue), kFbDone);
  Step();
  EXPECT_FALSE(in_->status & kFbStatusHalted);
  EXPECT_EQ(Cycles(in_), 0);
  Step();
  EXPECT_EQ(Cycles(in_), 1);

  ASSERT_EQ(Command(kFbCommandHalt), kFbDone);
  Step();
  // A stop from the halted state runs no cycle, unlike a stop while running, so the count stays at
  // 1.
  ASSERT_EQ(Command(kFbCommandStop), kFbDone);
  Step();
  EXPECT_EQ(in_->status & (kFbStatusRunning | kFbStatusHalted), 0);
  EXPECT_EQ(in_->request, 0);
  EXPECT_EQ(in_->reportedState, 0xFFFF);
  EXPECT_EQ(Cycles(in_), 1);
}

TEST_F(FbStepTest, MeasurementRaisesTheLongestCycleTime) {
  StartRunning();
  in_->cycleTime = 50;
  Step();
  EXPECT_EQ(in_->longestCycleTime, 0u);
  ASSERT_EQ(Command(kFbCommandMeasureOn), kFbDone);
  Step();
  EXPECT_EQ(in_->longestCycleTime, 50u);
  // A shorter time must not lower the recorded maximum.
  in_->cycleTime = 20;
  Step();
  EXPECT_EQ(in_->longestCycleTime, 50u);
}

TEST_F(FbStepTest, AcknowledgeClearsAttention) {
  // The instance was never started; acknowledging works without the running bit.
  ASSERT_EQ(Command(kFbCommandAcknowledge), kFbDone);
  Step();
  EXPECT_EQ(in_->request, kFbRequestAcknowledge); // nothing to acknowledge yet
  in_->status |= kFbStatusAttention;
  Step();
  EXPECT_FALSE(in_->status & kFbStatusAttention);
  EXPECT_EQ(in_->request, 0);
}

TEST_F(FbStepTest, StateReportGoesToTheMonitorAndHaltsOnErrors) {
  std::uint16_t h = 0;
  FbInstance *monitor = CreateInstance(type_, kFbMonitorInstanceType, &h);
  system()->stateReportCode = 777;
  StartRunning();
  const std::uint32_t used = kFbFilterUsed, noError = kFbFilterNoError,
                      reported = kFbFilterCompareReported;
  // A filter holds a state in its upper 16 bits and flags below. The first used filter that fits
  // gives the match number, and 5 means none did. In the fourth case filter 0 lacks the used flag
  // and is passed over, while filter 1 fits because it compares 2 with the reported state. A match
  // without the no-error flag still halts.
  const struct {
    std::uint32_t filters[5];
    std::uint32_t match;
    bool halts;
  } cases[] = {
      {{0, 0, 0, 0, 0}, 5, true},
      {{used | noError | 6u << 16, used | noError | 5u << 16}, 1, false},
      {{used | 5u << 16}, 0, true},
      {{noError | 5u << 16, used | noError | reported | 2u << 16}, 1, false},
      {{used | noError | reported | 5u << 16}, 5, true},
  };
  for (const auto &c : cases) {
    for (int i = 0; i < 5; ++i) {
      in_->stateFilter[i] = c.filters[i];
    }
    in_->state = 5;
    in_->reportedState = 2;
    // Drops the halt requested by the previous case; otherwise this step would halt instead of
    // running the cycle that reports.
    in_->request = 0;
    const int cyclesBefore = Cycles(in_);
    Step();
    FbMessage m{};
    ASSERT_EQ(FbMessageGet(monitor, &m), 1);
    EXPECT_EQ(m.code, 777);
    EXPECT_EQ(m.a, 5);
    EXPECT_EQ(m.b, 2);
    EXPECT_EQ(m.c, c.match);
    EXPECT_EQ(m.d, 3u);
    EXPECT_EQ(FbMessagePending(monitor), 0);
    EXPECT_EQ(bool(in_->request & kFbRequestHalt), c.halts) << "match " << c.match;
    EXPECT_EQ(Cycles(in_), cyclesBefore + 1);
    // Sending the report does not update reportedState.
    EXPECT_EQ(in_->reportedState, 2);
  }
  // The halt requested by the last case takes effect one step later.
  Step();
  EXPECT_TRUE(in_->status & kFbStatusHalted);
}

// The loop thread steps its instances while commands come from other
// threads; no request may be lost to the step's own changes.
TEST_F(FbStepTest, CommandsFromOtherThreadsAreNotLost) {
  StartRunning();
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      Step();
    }
  });
  int lost = 0;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(Command(kFbCommandMeasureOn), kFbDone);
    std::uint16_t request = 0;
    // Index 3006 gives access to the request word of in_, so the bit can be checked while the
    // other thread steps.
    ASSERT_EQ(FbObjectReadByIndex(3006, &request), kFbDone);
    lost += !(request & kFbRequestMeasure);
    ASSERT_EQ(Command(kFbCommandMeasureOff), kFbDone);
    ASSERT_EQ(FbObjectReadByIndex(3006, &request), kFbDone);
    lost += (request & kFbRequestMeasure) != 0;
  }
  stop = true;
  // The count is read after the join, when no step can be changing it.
  loop.join();
  EXPECT_EQ(lost, 0);
  EXPECT_GT(Cycles(in_), 0);
}

} // namespace
