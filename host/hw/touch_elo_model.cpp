// The ELO SmartSet controller of the touch panel (see touch_panel.h for what
// its bytes mean here).

#include <algorithm>
#include <array>

#include "host/hw/touch_controller.h"

namespace host {
namespace {

constexpr std::uint8_t kLead = 'U';
constexpr int kStreamMs = 20;
// Mode byte 2 and the scale flags.
constexpr std::uint8_t kModeRaw = 0x80;
constexpr std::uint8_t kModeStream = 0x02;
constexpr std::uint8_t kModeUntouch = 0x04;
constexpr std::uint8_t kQuiet = 0x01;
// Report status bits.
constexpr std::uint8_t kInitial = 0x01;
constexpr std::uint8_t kContinued = 0x02;
constexpr std::uint8_t kUntouch = 0x04;

using Packet = std::array<std::uint8_t, 8>;

// The low byte comes first, and the cast makes the result signed: 2C 01 reads as 300, FF FF as -1.
std::int16_t Get16(const Packet &p, int at) {
  return static_cast<std::int16_t>(p[at] | (p[at + 1] << 8));
}
// Keeps just the low 16 bits, low byte first, so a negative value goes out in two's complement and
// Get16 reads it back.
void Put16(Packet &p, int at, int value) {
  p[at] = static_cast<std::uint8_t>(value);
  p[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// With these defaults Map returns a reading from 0 to 4095 unchanged and clamps anything outside.
struct Axis {
  int low = 0, high = 4095;       // calibration points
  int outLow = 0, outHigh = 4095; // scale
};

// Received gathers frames and hands complete ones to Command, which changes the settings that
// Report applies to the last stored reading. There is no locking here, so the caller must
// serialise all calls.
class EloController : public TouchController {
public:
  using TouchController::TouchController;

  // position_ is -1 between frames, 0 to 7 while the packet fills and 8 when the checksum is due.
  // A lead byte inside a packet is plain data.
  void Received(std::uint8_t byte) override {
    if (position_ < 0) {
      if (byte == kLead) {
        position_ = 0;
        // 0xAA + 0x55 is 0xFF, which still fits the byte; the packet bytes then wrap around in it.
        sum_ = 0xAA + kLead;
      }
      return;
    }
    if (position_ < 8) {
      frame_[position_++] = byte;
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      return;
    }
    // Reset before the check, so a frame with a wrong checksum is dropped unanswered and the next
    // lead byte starts afresh.
    position_ = -1;
    if (byte == sum_)
      Command(frame_);
  }

  void Pressed(int rawX, int rawY) override {
    rawX_ = rawX, rawY_ = rawY;
    Report(kInitial);
  }
  // Sends nothing itself; the next streamed or untouch report carries the new reading.
  void Moved(int rawX, int rawY) override { rawX_ = rawX, rawY_ = rawY; }
  void Lifted() override {
    if (mode_[2] & kModeUntouch)
      Report(kUntouch);
  }
  // Zero means that nothing is streamed. The mode is looked up at each call, so an 'M' command
  // takes effect at once.
  int StreamPeriodMs() const override { return (mode_[2] & kModeStream) ? kStreamMs : 0; }
  void Stream() override { Report(kContinued); }

private:
  void SendPacket(const Packet &p) {
    TouchBytes frame = {kLead};
    // Same start as in Received. The acknowledgement 'A', '0', '0', '0' adds 0x41 + 3 * 0x30 =
    // 0xD1, giving the checksum 0xD0.
    std::uint8_t sum = 0xAA + kLead;
    for (std::uint8_t b : p) {
      frame.push_back(b);
      sum = static_cast<std::uint8_t>(sum + b);
    }
    frame.push_back(Config().fault == TouchFault::BadChecksum ? static_cast<std::uint8_t>(sum + 1)
                                                              : sum);
    Send(frame);
  }

  void Acknowledge(char code) {
    SendPacket(Packet{'A', std::uint8_t(code), std::uint8_t(code), std::uint8_t(code)});
  }

  void Command(const Packet &p) {
    Log(TouchBytes(p.begin(), p.end()));
    // A zero first byte means no data packet; queries and diagnostics fill it, and it then goes
    // out ahead of the acknowledgement.
    Packet reply = {};
    switch (p[0]) {
    case 'a':
      Acknowledge('0');
      return;
    case 'M':
      // Byte 0 is left out so that mode_ keeps its 'M' and can be sent whole as the answer to 'm'.
      std::copy(p.begin() + 1, p.end(), mode_.begin() + 1);
      break;
    case 'm':
      reply = mode_;
      break;
    case 'Q':
      quiet_ = p[1];
      break;
    case '4':
      format_ = p[1];
      break;
    case 'd':
      reply =
          Packet{'D', static_cast<std::uint8_t>(
                          Config().fault == TouchFault::Diagnostic ? Config().diagnosticCode : 0)};
      break;
    case 'C':
    case 'S':
      if (!Set(p))
        return Acknowledge('1');
      break;
    case 'c':
    case 's':
      if (!Query(p, &reply))
        return Acknowledge('1');
      break;
    default:
      return Acknowledge('1');
    }
    if (reply[0] != 0)
      SendPacket(reply);
    Acknowledge('0');
  }

  // 'C' and 'S' with X, Y or S.
  bool Set(const Packet &p) {
    const bool points = p[0] == 'C';
    if (p[1] == 'X' || p[1] == 'Y') {
      Axis &axis = p[1] == 'X' ? x_ : y_;
      (points ? axis.low : axis.outLow) = Get16(p, 2);
      (points ? axis.high : axis.outHigh) = Get16(p, 4);
      return true;
    }
    if (p[1] == 'S') {
      (points ? swap_ : mirror_) = p[2];
      return true;
    }
    return false;
  }

  bool Query(const Packet &p, Packet *reply) {
    const bool points = p[0] == 'c';
    *reply = Packet{static_cast<std::uint8_t>(points ? 'C' : 'S'), p[1]};
    if (p[1] == 'X' || p[1] == 'Y') {
      const Axis &axis = p[1] == 'X' ? x_ : y_;
      Put16(*reply, 2, points ? axis.low : axis.outLow);
      Put16(*reply, 4, points ? axis.high : axis.outHigh);
      return true;
    }
    if (p[1] == 'S') {
      (*reply)[2] = points ? swap_ : mirror_;
      return true;
    }
    return false;
  }

  // Linear from low..high to outLow..outHigh, with half the divisor added for rounding. Points 300
  // and 3800 on a scale of 0 to 4095 turn 2050 into (1750 * 4095 + 1750) / 3500 = 2048. The
  // product of two 16-bit ranges can exceed an int, hence long long.
  static int Map(int raw, const Axis &a, bool mirror) {
    int out = a.outLow;
    // Equal points would divide by zero; the axis then stays at outLow.
    if (a.high != a.low)
      out = a.outLow +
            static_cast<int>((static_cast<long long>(raw - a.low) * (a.outHigh - a.outLow) +
                              (a.high - a.low) / 2) /
                             (a.high - a.low));
    // The scale may run downwards, and std::clamp needs its bounds in order.
    out = std::clamp(out, std::min(a.outLow, a.outHigh), std::max(a.outLow, a.outHigh));
    return mirror ? a.outLow + a.outHigh - out : out;
  }

  void Report(std::uint8_t status) {
    if (quiet_ & kQuiet)
      return;
    int x = rawX_, y = rawY_;
    if (!(mode_[2] & kModeRaw)) {
      // The exchange comes first, so x_ applies to whatever is reported as x, not to the sensor's
      // own x.
      if (swap_)
        std::swap(x, y);
      x = Map(x, x_, mirror_ & 1);
      y = Map(y, y_, mirror_ & 2);
    }
    Packet report = {'T', status};
    Put16(report, 2, x);
    Put16(report, 4, y);
    // There is no pressure reading: z is the constant 255, or 0 when mirrored.
    Put16(report, 6, (mirror_ & 4) ? 0 : 255);
    SendPacket(report);
  }

  int position_ = -1; // -1: waiting for the lead byte
  std::uint8_t sum_ = 0;
  Packet frame_ = {};
  // Until an 'M' command arrives, a touch gives one report when pressed and one when lifted, with
  // no stream between.
  Packet mode_ = {'M', 0x00, kModeUntouch, 0x00};
  std::uint8_t quiet_ = 0;
  std::uint8_t format_ = 0;
  std::uint8_t swap_ = 0;
  std::uint8_t mirror_ = 0;
  Axis x_, y_;
  int rawX_ = 0, rawY_ = 0;
};

} // namespace

std::unique_ptr<TouchController> MakeEloController(const TouchPanelConfig &config,
                                                   TouchController::Io io) {
  return std::make_unique<EloController>(config, std::move(io));
}

} // namespace host
