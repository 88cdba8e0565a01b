#pragma once
// The PC speaker: channel 2 of the interval timer (port 0x43 its mode, 0x42
// its divisor, low byte then high byte) and the speaker gate in port 0x61
// (bit 0 the timer's gate, bit 1 the speaker data). A tone sounds while both
// gate bits are set and channel 2 holds a divisor; the model keeps each tone
// with its host-clock times, so tests see pitch and length.

#include <cstdint>
#include <vector>

namespace host {

constexpr std::uint16_t kSpeakerTimerData = 0x42;
constexpr std::uint16_t kSpeakerTimerMode = 0x43;
constexpr std::uint16_t kSpeakerGate = 0x61;
// The interval timer's input clock.
constexpr std::uint32_t kTimerInputHz = 1193182;

struct SpeakerTone {
  std::uint64_t startMs;
  std::uint64_t endMs; // kClockNever while it sounds
  std::uint16_t divisor;
  std::uint8_t mode; // the channel's mode byte, as written to 0x43
};

// Attaches the model to the port bus (done at power-on); false when its
// ports are taken.
bool SpeakerAttach();
// The tones so far (the latest 256), oldest first.
std::vector<SpeakerTone> SpeakerTones();
// Silence, no tones kept, channel 2 unprogrammed.
void SpeakerReset();

} // namespace host
