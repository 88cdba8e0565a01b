// The PC speaker through its ports on manual time: a tone sounds while both
// gate bits are set and channel 2 holds a divisor, and keeps its clock times.

#include <gtest/gtest.h>

#include "host/hw/port_bus.h"
#include "host/hw/speaker.h"
#include "host/kernel/clock.h"

namespace {

TEST(Speaker, KeepsEachToneWithItsPitchAndClockTimes) {
  host::ClockSetManual(true);
  host::SpeakerReset();
  const std::uint64_t t0 = host::ClockNowMs();
  outp(0x43, 0xB6); // channel 2, both bytes, square wave
  outp(0x42, 0x3A);
  outp(0x61, 0x01); // the gate alone: silence
  host::ClockAdvance(10);
  outp(0x61, 0x03); // the divisor is still half written: silence
  EXPECT_TRUE(host::SpeakerTones().empty());
  outp(0x42, 0x02);
  host::ClockAdvance(200);
  outp(0x61, inp(0x61) & ~0x03);
  host::ClockAdvance(50);
  outp(0x61, 0x03); // the same pitch again
  host::ClockAdvance(5);
  outp(0x43, 0xB6); // a new divisor while it sounds: a new tone
  outp(0x42, 0x9C);
  outp(0x42, 0x04);
  host::ClockAdvance(7);
  outp(0x43, 0x36); // channel 0 is not the speaker's
  outp(0x61, 0x00);

  const std::vector<host::SpeakerTone> tones = host::SpeakerTones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[0].startMs - t0, 10u);
  EXPECT_EQ(tones[0].endMs - t0, 210u);
  EXPECT_EQ(tones[0].divisor, 570);
  EXPECT_EQ(tones[0].mode, 0xB6);
  EXPECT_EQ(tones[1].startMs - t0, 260u);
  EXPECT_EQ(tones[1].endMs - t0, 265u);
  EXPECT_EQ(tones[2].divisor, 1180);
  EXPECT_EQ(tones[2].endMs - t0, 272u);
  EXPECT_EQ(host::kTimerInputHz / tones[0].divisor, 2093u);
}

} // namespace
