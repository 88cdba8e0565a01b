/*
 * Checks the framework's software timers, which gain or lose 10 on each tick while they run. A
 * timer is created as an up or down counter, then set, controlled by command bits and read through
 * its handle. Passing the end of the 32-bit range sets a wrap flag, which stays set over reads
 * until it is cleared, and the timer keeps counting. The last test fills the timer table to check
 * handles, refusals and the reuse of a freed place.
 */
#include "tests/plclink/kernel/fb_fixture.h"

namespace {

TEST_F(FbTest, DownCounterPassesZeroAndKeepsRunning) {
  std::uint16_t t = 0;
  ASSERT_EQ(FbTimerCreate(1, &t), kFbDone);
  std::uint32_t value = 0;
  // Starts at 9 so that the 0 checked below must have been written by FbTimerGet.
  std::uint16_t wrap = 9;
  ASSERT_EQ(FbTimerGet(t, &value, &wrap), kFbDone);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(wrap, 0);

  ASSERT_EQ(FbTimerSet(t, 25), kFbDone);
  ASSERT_EQ(FbTimerControl(t, kFbTimerStart), kFbDone);
  const struct {
    std::uint32_t value;
    std::uint16_t wrap;
  } expected[] = {{15, 0}, {5, 0}, {0xFFFFFFFB, 1}, {0xFFFFFFF1, 1}};
  for (const auto &e : expected) {
    RunTicks(1);
    ASSERT_EQ(FbTimerGet(t, &value, &wrap), kFbDone);
    EXPECT_EQ(value, e.value);
    EXPECT_EQ(wrap, e.wrap);
  }
  ASSERT_EQ(FbTimerControl(t, kFbTimerClearWrap | kFbTimerZero), kFbDone);
  ASSERT_EQ(FbTimerGet(t, &value, &wrap), kFbDone);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(wrap, 0);
  // Neither command bit stops the timer, so the next tick takes it from 0 below zero and the flag
  // is set again at once.
  RunTicks(1);
  ASSERT_EQ(FbTimerGet(t, &value, &wrap), kFbDone);
  EXPECT_EQ(wrap, 1);

  // Start and stop together leave the timer stopped.
  ASSERT_EQ(FbTimerControl(t, kFbTimerStart | kFbTimerStop), kFbDone);
  ASSERT_EQ(FbTimerGet(t, &value, nullptr), kFbDone);
  RunTicks(3);
  std::uint32_t after = 0;
  ASSERT_EQ(FbTimerGet(t, &after, nullptr), kFbDone);
  EXPECT_EQ(after, value);
}

TEST_F(FbTest, UpCounterWrapsAtTheTop) {
  std::uint16_t t = 0;
  ASSERT_EQ(FbTimerCreate(0, &t), kFbDone);
  std::uint32_t value = 1;
  ASSERT_EQ(FbTimerGet(t, &value, nullptr), kFbDone);
  EXPECT_EQ(value, 0u);
  // 0xFFFFFFF0 plus 10 is 0xFFFFFFFA, still in range; 10 more exceeds 32 bits by 4, which leaves 4
  // and sets the flag.
  ASSERT_EQ(FbTimerSet(t, 0xFFFFFFF0), kFbDone);
  ASSERT_EQ(FbTimerControl(t, kFbTimerStart), kFbDone);
  std::uint16_t wrap = 0;
  RunTicks(1);
  ASSERT_EQ(FbTimerGet(t, &value, &wrap), kFbDone);
  EXPECT_EQ(value, 0xFFFFFFFAu);
  EXPECT_EQ(wrap, 0);
  RunTicks(1);
  ASSERT_EQ(FbTimerGet(t, &value, &wrap), kFbDone);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(wrap, 1);
}

TEST_F(FbTest, TimerTableAndHandleErrors) {
  std::uint16_t t = 0;
  for (int i = 1; i <= kFbTimers; ++i) {
    ASSERT_EQ(FbTimerCreate(0, &t), kFbDone);
    EXPECT_EQ(t, i);
  }
  std::uint16_t count = 0;
  ASSERT_EQ(FbObjectReadByIndex(9, &count), kFbDone);
  EXPECT_EQ(count, kFbTimers);
  EXPECT_EQ(FbTimerCreate(0, &t), kFbNoTimer);
  // Opens a gap in the middle of a full table; handle 5 is then refused below, and is the one
  // place the last create can get.
  ASSERT_EQ(FbTimerDelete(5), kFbDone);
  EXPECT_EQ(system()->timerCount, kFbTimers - 1);

  // The calls run in order while the array is built, before the loop compares their results.
  // Handles 0 and 13 lie outside the table, while 5 is inside but free. Unknown command bits are
  // refused even on the live timer 4, yet a command of 0 is accepted.
  const struct {
    FbError result;
    FbError expected;
  } cases[] = {
      {FbTimerGet(0, nullptr, nullptr), kFbBadTimerHandle},
      {FbTimerGet(13, nullptr, nullptr), kFbBadTimerHandle},
      {FbTimerGet(5, nullptr, nullptr), kFbBadTimerHandle},
      {FbTimerSet(5, 1), kFbBadTimerHandle},
      {FbTimerDelete(5), kFbBadTimerHandle},
      {FbTimerControl(5, kFbTimerStart), kFbBadTimerHandle},
      {FbTimerControl(4, 0x10), kFbBadTimerCommand},
      {FbTimerControl(4, 0x8000), kFbBadTimerCommand},
      {FbTimerControl(4, 0), kFbDone},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.result, c.expected);
  }
  ASSERT_EQ(FbTimerCreate(1, &t), kFbDone);
  EXPECT_EQ(t, 5);
}

} // namespace
