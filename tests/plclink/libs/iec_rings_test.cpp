// Rings of result texts per thread: a motion task that converts and
// concatenates in a loop, truly in parallel with the cycle doing the same,
// never changes a text the cycle is reading, nor the cycle one of the task's.
// Real time: the motion task runs on its 1 ms timer.
#include <chrono>
#include <thread>

#include "tests/plclink/libs/iec_probe.h"

namespace {

using namespace iecprobe;

class IecRings : public ProbeFixture {
protected:
  bool ManualClock() const override { return false; }
  const char *Program() const override { return "plc_iec_tasks"; }

  std::uint32_t Word(std::uint32_t offset) {
    const Bytes bytes = probe_.Read(offset, 4);
    return bytes.size() == 4
               ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24
               : 0;
  }
};

TEST_F(IecRings, AMotionTaskNeverChangesTheCyclesTexts) {
  constexpr std::uint32_t kRounds = 300;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120); // a watchdog
  while ((Word(0) < kRounds || Word(8) < kRounds) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(Word(0), kRounds) << "motion task rounds";
  EXPECT_GE(Word(8), kRounds) << "cycles";
  EXPECT_EQ(Word(4), 0u) << "texts of the motion task changed";
  EXPECT_EQ(Word(12), 0u) << "texts of the cycle changed";
}

} // namespace
