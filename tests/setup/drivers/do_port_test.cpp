// The backlight and LED port on manual time: what reaches port 0x294, what
// the brightness control makes of it, and the pauses between the edges by
// the port trace's time stamps.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "host/hw/backlight.h"
#include "host/hw/port_bus.h"
#include "host/kernel/clock.h"
#include "setup/drivers/do_port.h"

namespace {

// One traced write to the backlight port. The time stamp lets a test measure the pause between two
// edges.
struct Write {
  std::uint64_t time;
  std::uint8_t value;
};

class Backlight : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    host::BacklightReset(10);
    host::PortTrace().Clear();
  }

  // Runs what on a helper thread while the clock moves on through its sleeps.
  static void Run(const std::function<void()> &what) {
    // A sleep on manual time ends only when another thread moves the clock, so the work runs on a
    // helper. The clock advances only while something waits on it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      what();
      done = true;
    });
    while (!done) {
      if (host::ClockWaiters() > 0)
        host::ClockAdvance(1);
      else
        std::this_thread::yield();
    }
    worker.join();
  }

  // Clears the trace as well, so each call returns just the writes since the last one. A bare call
  // discards set-up writes.
  static std::vector<Write> Writes() {
    std::vector<Write> writes;
    for (const host::BusAccess &a : host::PortTrace().Snapshot())
      if (a.write && a.address == host::kBacklightPort)
        writes.push_back({a.time, static_cast<std::uint8_t>(a.value)});
    host::PortTrace().Clear();
    return writes;
  }

  static std::vector<std::uint8_t> Values(const std::vector<Write> &writes) {
    std::vector<std::uint8_t> values;
    for (const Write &w : writes)
      values.push_back(w.value);
    return values;
  }
};

TEST_F(Backlight, StepsSaveAndRestoreMoveTheControl) {
  DOPort port;
  port.Init();
  EXPECT_EQ(Values(Writes()), (std::vector<std::uint8_t>{0x0E, 0x0F}));
  EXPECT_FALSE(host::Backlight().ledOn);

  Run([&] { port.IncrBright(5); });
  const std::vector<Write> up = Writes();
  ASSERT_EQ(up.size(), 25u);
  // A step is five writes: the direction on bit 2 with the rest idle, then bit 3 falls, bit 1
  // falls, bit 3 rises, bit 1 rises.
  EXPECT_EQ(Values({up.begin(), up.begin() + 5}),
            (std::vector<std::uint8_t>{0x0F, 0x07, 0x05, 0x0D, 0x0F}));
  for (std::size_t i = 5; i < up.size(); i += 5)
    EXPECT_GE(up[i].time - up[i - 1].time, 20u) << "step " << i / 5;
  EXPECT_EQ(host::Backlight().level, 15);

  Run([&] { port.DecrBright(2); });
  EXPECT_EQ(Values(Writes()), (std::vector<std::uint8_t>{0x0B, 0x03, 0x01, 0x09, 0x0B, 0x0B, 0x03,
                                                         0x01, 0x09, 0x0B}));
  // 5 up and 2 down leave a net 3, which RestoreBright undoes in 3 steps of five writes.
  EXPECT_EQ(port.StepCount(), 3);
  EXPECT_EQ(host::Backlight().level, 13);

  Run([&] { port.RestoreBright(); });
  EXPECT_EQ(Writes().size(), 15u);
  EXPECT_EQ(port.StepCount(), 0);
  EXPECT_EQ(host::Backlight().level, 10);
  EXPECT_EQ(host::Backlight().storedLevel, 10);

  Run([&] {
    port.IncrBright(4);
    port.SaveBright();
  });
  const std::vector<Write> save = Writes();
  ASSERT_EQ(save.size(), 22u);
  // The 4 steps fill writes 0 to 19. The save then raises bit 3 while bit 1 is high; a step raises
  // it while bit 1 is low, which leaves storedLevel alone.
  EXPECT_EQ(save[20].value, 0x07);
  EXPECT_EQ(save[21].value, 0x0F);
  EXPECT_GE(save[21].time - save[20].time, 10u);
  EXPECT_EQ(host::Backlight().storedLevel, 14);
  Run([&] { port.RestoreBright(); });
  EXPECT_TRUE(Writes().empty()) << "nothing to undo after a save";
  EXPECT_EQ(host::Backlight().level, 14);
}

TEST_F(Backlight, NonPositiveCountsWriteNothing) {
  DOPort port;
  port.Init();
  Writes();
  // Called without Run, so a pause here would hang the test: nothing moves the clock.
  for (int n : {0, -3}) {
    port.IncrBright(n);
    port.DecrBright(n);
  }
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(port.StepCount(), 0);
}

TEST_F(Backlight, LedBitLeavesTheOtherLines) {
  DOPort port;
  port.Init();
  Run([&] { port.DecrBright(1); }); // direction line low
  Writes();
  port.LedOn();
  port.LedOff();
  port.LedOn();
  // Bit 0 is the LED, lit when low. Bit 2 stays low from the step down, so the values are 0x0A and
  // 0x0B, not 0x0E and 0x0F.
  EXPECT_EQ(Values(Writes()), (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0A}));
  EXPECT_TRUE(host::Backlight().ledOn);
  PegMessage timer(PM_TIMER);
  EXPECT_EQ(port.Message(timer), 0);
  EXPECT_EQ(Values(Writes()), (std::vector<std::uint8_t>{0x0B}));
  EXPECT_FALSE(host::Backlight().ledOn);
}

} // namespace
