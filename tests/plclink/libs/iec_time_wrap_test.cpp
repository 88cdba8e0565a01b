// The timers across the wrap of GetTime, called in-process on a framework
// whose tick counter starts just below 2^32 ms.
#include <gtest/gtest.h>

#include <utility>

#include "host/kernel/clock.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/libs/iec_blocks.h"

namespace {

// Q and ET of a timer's record.
using QEt = std::pair<std::uint32_t, std::uint32_t>;
template <class Record> QEt State(const Record &record) {
  return {record.q, record.et};
}

class GetTimeWrap : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    // Ticks of 1 ms, as the soft PLC's start-up makes them.
    ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
    FbSystemCurrent()->tickCounter.store(0xFFFFFFFFu - 39);
  }
  void TearDown() override {
    FbSystemDestroy();
    host::ClockSetManual(false);
  }
};

TEST_F(GetTimeWrap, TimersRunAcrossIt) {
  ASSERT_EQ(GetTime(), 0xFFFFFFD8u);
  iec::TimerRecord on{}, off{};
  iec::TpRecord pulse{};
  on.pt = off.pt = pulse.pt = 100;
  on.in = off.in = pulse.in = PlcTrue;
  TON(&on); // the rising edge starts it
  TOF(&off);
  off.in = PlcFalse;
  TOF(&off); // the falling edge starts it
  TP(&pulse);
  host::ClockAdvance(99);
  ASSERT_EQ(GetTime(), 59u);
  TON(&on);
  TOF(&off);
  TP(&pulse);
  EXPECT_EQ(State(on), QEt(0, 99));
  EXPECT_EQ(State(off), QEt(1, 99));
  EXPECT_EQ(State(pulse), QEt(1, 99));
  host::ClockAdvance(1);
  TON(&on);
  TOF(&off);
  TP(&pulse);
  EXPECT_EQ(State(on), QEt(1, 100));
  EXPECT_EQ(State(off), QEt(0, 100));
  EXPECT_EQ(State(pulse), QEt(0, 100));
}

} // namespace
