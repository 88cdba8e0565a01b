/*
 * Checks when ticks and interrupt lines are delivered: not while the interrupt lock is held, not
 * while a line is masked, and not while its last interrupt is unacknowledged. Tests raise a line
 * or advance the clock, call InterruptWaitIdle so that delivery has finished, and then read
 * counters that the handlers share with them. Line installs the handler for one test and puts the
 * old one back.
 */
#include <atomic>
#include <thread>

#include "manual_time.h"

namespace {

using Interrupts = ManualTime;

std::atomic<int> ticks{0};
int CountTick() {
  ++ticks;
  return 1;
}

std::atomic<int> handled{0};
std::atomic<bool> handlerContext{false};
constexpr int kLine = 5;
// Records whether it ran in interrupt context with the lock held, for the test to check later. The
// EOI at the end is needed: without it the line stays in service and its next request is not
// delivered.
void LineHandler() {
  ++handled;
  handlerContext = host::InInterruptContext() && host::InterruptLockHeld();
  EtsPicEOI(kLine);
}

// Saves the old handler before replacing it and opens the line only once the new one is in place.
// The destructor masks the line first, so the restored handler is not exposed to it.
struct Line {
  Line() {
    EXPECT_TRUE(EtsSaveInterruptHandler(EtsPicGetIRQIntNumber(kLine), &save));
    EXPECT_TRUE(EtsSetInterruptHandler(EtsPicGetIRQIntNumber(kLine), LineHandler));
    EtsPicEnable(kLine, 1);
    handled = 0;
  }
  ~Line() {
    EtsPicEnable(kLine, 0);
    EXPECT_TRUE(EtsRestoreInterruptHandler(EtsPicGetIRQIntNumber(kLine), &save));
  }
  EtsInterruptSave save;
};

TEST_F(Interrupts, HoldingTheLockHoldsOffTicksAndInterruptsUntilRelease) {
  Line line;
  ticks = 0;
  EtsRegisterCallback(ETS_CB_TICK, CountTick, 0, 1);
  {
    // The inner scope ends the hold. Inside it the raise is only noted as requested; afterwards
    // all five ticks arrive singly, not merged into one.
    host::InterruptGuard guard;
    host::ClockAdvance(5);
    host::InterruptRaise(kLine);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(host::PicRequested(kLine));
  }
  host::InterruptWaitIdle();
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(handlerContext);
  EtsRegisterCallback(ETS_CB_TICK, CountTick, 0, 0);
}

// Another thread that wants the lock right after the release comes after the
// interrupts that were held off.
TEST_F(Interrupts, HeldOffInterruptsRunBeforeTheNextHolder) {
  Line line;
  std::atomic<int> handledWhenEntered{-1};
  // Declared outside the block, because the thread starts under the lock but can be joined only
  // after the release. The initial -1 tells "never entered" from "entered before the handler ran".
  std::thread other;
  {
    host::InterruptGuard guard;
    host::InterruptRaise(kLine);
    other = std::thread([&] {
      host::InterruptGuard second;
      handledWhenEntered = handled.load();
    });
  }
  other.join();
  EXPECT_EQ(handledWhenEntered, 1);
}

TEST_F(Interrupts, LockNestsAndFollowsTheFlagCalls) {
  EXPECT_FALSE(host::InterruptLockHeld());
  _disable();
  _disable();
  // The flag call returns the state before it, 0 for disabled, and undoes just one of the two
  // _disable levels. The lock is free only after the _enable that follows.
  EXPECT_EQ(EtsSetInterruptFlag(1), 0); // one level left
  EXPECT_TRUE(host::InterruptLockHeld());
  _enable();
  EXPECT_FALSE(host::InterruptLockHeld());
  _enable(); // unbalanced: nothing happens
  EXPECT_EQ(EtsSetInterruptFlag(0), 1);
  EXPECT_TRUE(host::InterruptLockHeld());
  EXPECT_EQ(EtsSetInterruptFlag(1), 0);
  EXPECT_FALSE(host::InterruptLockHeld());
}

TEST_F(Interrupts, PicMasksMergesAndWaitsForEoi) {
  Line line;
  EtsPicEnable(kLine, 0);
  host::InterruptRaise(kLine);
  host::InterruptRaise(kLine);
  host::InterruptWaitIdle();
  EXPECT_EQ(handled, 0); // masked: the request waits
  EXPECT_EQ(EtsPicEnable(kLine, 1), 0);
  host::InterruptWaitIdle();
  EXPECT_EQ(handled, 1); // two raises before delivery are one request

  // A handler that does not acknowledge keeps its line in service.
  EtsSetInterruptHandler(EtsPicGetIRQIntNumber(kLine), [] { ++handled; });
  host::InterruptRaise(kLine);
  host::InterruptWaitIdle();
  // The second raise waits behind the unacknowledged first one, so `handled` stays at 2 until the
  // EOI delivers it and makes 3.
  host::InterruptRaise(kLine);
  host::InterruptWaitIdle();
  EXPECT_EQ(handled, 2);
  EXPECT_TRUE(host::PicInService(kLine));
  EtsPicEOI(kLine);
  host::InterruptWaitIdle();
  EXPECT_EQ(handled, 3);
}

TEST_F(Interrupts, LineWithoutHandlerIsAcknowledged) {
  EtsPicEnable(9, 1);
  host::InterruptRaise(9);
  host::InterruptWaitIdle();
  EXPECT_FALSE(host::PicInService(9));
  EXPECT_FALSE(host::PicRequested(9));
  EtsPicEnable(9, 0);
}

TEST(Pic, VectorsAndArguments) {
  struct Case {
    int irq;
    int vector;
  };
  for (Case c :
       {Case{0, 0x20}, Case{7, 0x27}, Case{8, 0x28}, Case{15, 0x2F}, Case{16, -1}, Case{-1, -1}})
    EXPECT_EQ(EtsPicGetIRQIntNumber(c.irq), c.vector) << c.irq;
  EXPECT_EQ(EtsPicEnable(16, 1), -1);
  EXPECT_FALSE(EtsSetInterruptHandler(256, nullptr));
  EXPECT_FALSE(EtsSaveInterruptHandler(0x30, nullptr));
  // Timer, keyboard and cascade are open at start, the rest masked.
  EXPECT_FALSE(host::PicMasked(1));
  EXPECT_TRUE(host::PicMasked(12));
  EtsSetISRPriority();
  EXPECT_EQ(host::IsrPriorityDepth(), 1);
  EtsClearISRPriority();
  // One clear more than there were sets: the depth stops at 0 and does not become negative.
  EtsClearISRPriority();
  EXPECT_EQ(host::IsrPriorityDepth(), 0);
}

} // namespace
