/*
 * Turns writes to the timer and gate ports into a list of tones with start and end times. Each
 * write that concerns the speaker updates a register under the lock and calls Changed, which
 * compares what the registers ask for with the tone now sounding. While sounding_ is set, the last
 * list entry is that tone and its end is open.
 */
#include "host/hw/speaker.h"

#include <deque>
#include <memory>
#include <mutex>

#include "host/hw/port_bus.h"
#include "host/kernel/clock.h"

namespace host {
namespace {

constexpr std::size_t kToneLimit = 256;
constexpr std::uint8_t kGateBits = 0x03;

class Speaker : public PortDevice {
public:
  std::uint32_t PortRead(std::uint16_t port, unsigned) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the gate reads back, so a program can change its two bits and keep the others.
    return port == kSpeakerGate ? gate_ : 0xFF;
  }

  void PortWrite(std::uint16_t port, unsigned, std::uint32_t value) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto byte = static_cast<std::uint8_t>(value);
    if (port == kSpeakerTimerMode) {
      // Only channel 2 is the speaker's; a mode byte starts a new divisor.
      if ((byte >> 6) == 2) {
        mode_ = byte;
        highNext_ = false;
        // Without a divisor the running tone ends here, and the next one needs both bytes again.
        divisor_ = 0;
        Changed();
      }
    } else if (port == kSpeakerTimerData) {
      // Low 0xA9 then high 0x04 gives 0x04A9 = 1193, about 1000 Hz from the 1193182 Hz clock.
      if (highNext_)
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (byte << 8));
      else
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | byte);
      // After a low byte the divisor counts as incomplete, so a running tone stops there and the
      // new pitch starts with the high byte.
      highNext_ = !highNext_;
      Changed();
    } else {
      gate_ = byte;
      Changed();
    }
  }

  std::vector<SpeakerTone> Tones() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::vector<SpeakerTone>(tones_.begin(), tones_.end());
  }

  void Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    tones_.clear();
    sounding_ = false;
    gate_ = 0;
    mode_ = 0;
    divisor_ = 0;
    highNext_ = false;
  }

private:
  // Ends the tone that sounds and starts the one the registers ask for.
  // A divisor is complete once both of its bytes were written.
  void Changed() {
    const bool sound = (gate_ & kGateBits) == kGateBits && mode_ != 0 && !highNext_ && divisor_;
    const std::uint64_t now = ClockNowMs();
    // A write that leaves the pitch, the mode and both gate bits as they were lets the tone run on
    // as one entry.
    if (sounding_ && (!sound || tones_.back().divisor != divisor_ || tones_.back().mode != mode_)) {
      tones_.back().endMs = now;
      sounding_ = false;
    }
    if (sound && !sounding_) {
      // No tone is sounding at this point, so the entry dropped is a finished one.
      if (tones_.size() == kToneLimit)
        tones_.pop_front();
      tones_.push_back(SpeakerTone{now, kClockNever, divisor_, mode_});
      sounding_ = true;
    }
  }

  std::mutex lock_;
  std::deque<SpeakerTone> tones_;
  bool sounding_ = false;
  std::uint8_t gate_ = 0;
  std::uint8_t mode_ = 0;
  std::uint16_t divisor_ = 0;
  bool highNext_ = false;
};

std::shared_ptr<Speaker> TheSpeaker() {
  static const std::shared_ptr<Speaker> speaker = std::make_shared<Speaker>();
  return speaker;
}

struct Claims {
  PortClaim timer;
  PortClaim gate;
};

Claims &TheClaims() {
  static Claims claims;
  return claims;
}

} // namespace

bool SpeakerAttach() {
  Claims &claims = TheClaims();
  if (claims.timer.Claimed())
    return true;
  // One claim covers both timer ports. The claims move into the static pair only when both hold;
  // otherwise they release themselves on return.
  PortClaim timer = PortBusAttach(kSpeakerTimerData, 2, TheSpeaker());
  PortClaim gate = PortBusAttach(kSpeakerGate, 1, TheSpeaker());
  if (!timer.Claimed() || !gate.Claimed())
    return false;
  claims.timer = std::move(timer);
  claims.gate = std::move(gate);
  return true;
}

std::vector<SpeakerTone> SpeakerTones() {
  return TheSpeaker()->Tones();
}

void SpeakerReset() {
  TheSpeaker()->Reset();
}

} // namespace host
