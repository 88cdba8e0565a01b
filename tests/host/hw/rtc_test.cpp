#include <gtest/gtest.h>

#include "host/hw/rtc.h"

namespace {

int SecondOfDay(const SYSTEMTIME &t) {
  return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

TEST(Rtc, ReadsCalendarTime) {
  SYSTEMTIME t{};
  ASSERT_TRUE(EtsGetRTCTime(&t));
  EXPECT_GE(t.wYear, 2024);
  EXPECT_GE(t.wMonth, 1);
  EXPECT_LE(t.wMonth, 12);
  EXPECT_LE(t.wDayOfWeek, 6);
  EXPECT_FALSE(EtsGetRTCTime(nullptr));
}

// The board-reset settle loop waits for the seconds to change and then for two
// more; with the step hook it finishes after a few reads.
TEST(Rtc, StepPerReadLetsASettleLoopFinishAtOnce) {
  host::RtcSetStepPerRead(1);
  SYSTEMTIME first{}, now{};
  ASSERT_TRUE(EtsGetRTCTime(&first));
  int reads = 0;
  do {
    ASSERT_TRUE(EtsGetRTCTime(&now));
    ++reads;
  } while ((SecondOfDay(now) - SecondOfDay(first) + 86400) % 86400 < 3 && reads < 100);
  EXPECT_LE(reads, 3);
  host::RtcSetStepPerRead(0);
}

} // namespace
