/*
 * Models a brightness control that is driven by edges on one output port. Each write is compared
 * with the previous byte to find a step or a store, then becomes the new previous byte. A single
 * device shared by the bus claim and the free functions holds the state under its lock.
 */
#include "host/hw/backlight.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "host/hw/port_bus.h"

namespace host {
namespace {

constexpr std::uint8_t kLed = 0x01;
constexpr std::uint8_t kStep = 0x02;
constexpr std::uint8_t kBrighter = 0x04;
constexpr std::uint8_t kSelect = 0x08;
constexpr std::uint8_t kIdle = kStep | kSelect | kLed;
constexpr int kPowerOnLevel = 16;

class BacklightDevice : public PortDevice {
public:
  std::uint32_t PortRead(std::uint16_t, unsigned) override { return 0xFFFFFFFFu; }

  void PortWrite(std::uint16_t, unsigned, std::uint32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    const auto next = static_cast<std::uint8_t>(value);
    const std::uint8_t before = state_.port;
    // Select is judged by the new byte. From 0x03, writing 0x05 drops step with direction high, so
    // level 16 becomes 17; at 0 or 31 the level stays put.
    if ((before & kStep) && !(next & kStep) && !(next & kSelect)) {
      const int delta = (next & kBrighter) ? 1 : -1;
      state_.level = std::clamp(state_.level + delta, 0, kBacklightMaxLevel);
    }
    // Raising select while step is low stores nothing.
    if (!(before & kSelect) && (next & kSelect) && (next & kStep))
      state_.storedLevel = state_.level;
    state_.port = next;
    state_.ledOn = !(next & kLed);
  }

  BacklightState State() {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
  }

  void Reset(int level) {
    std::lock_guard<std::mutex> guard(lock_);
    level = std::clamp(level, 0, kBacklightMaxLevel);
    state_ = {kIdle, false, level, level};
  }

private:
  std::mutex lock_;
  BacklightState state_{kIdle, false, kPowerOnLevel, kPowerOnLevel};
};

std::shared_ptr<BacklightDevice> TheDevice() {
  static const std::shared_ptr<BacklightDevice> device = std::make_shared<BacklightDevice>();
  return device;
}

PortClaim &TheClaim() {
  static PortClaim claim;
  return claim;
}

} // namespace

bool BacklightAttach() {
  // The static claim keeps the port, so a repeated call succeeds without attaching again.
  if (TheClaim().Claimed())
    return true;
  TheClaim() = PortBusAttach(kBacklightPort, 1, TheDevice());
  return TheClaim().Claimed();
}

BacklightState Backlight() {
  return TheDevice()->State();
}

void BacklightReset(int level) {
  TheDevice()->Reset(level);
}

} // namespace host
