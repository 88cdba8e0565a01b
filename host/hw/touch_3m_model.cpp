// The 3M controller of the touch panel (see touch_panel.h for what its
// bytes mean here).

#include <algorithm>
#include <string>

#include "host/hw/touch_controller.h"

namespace host {
namespace {

constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kEnd = 0x0D;
constexpr int kStreamMs = 10;
constexpr int kFull = 16383;

// The defaults leave a reading unchanged.
struct Line {
  double scale = 1, offset = 0; // screen pixel = reading * scale + offset
};

// Collects bytes from 0x01 to 0x0D into text commands and sends finger readings as 5-byte reports.
// During calibration, which CX starts, lifts are taken as points instead and nothing is streamed.
class ThreeMController : public TouchController {
public:
  using TouchController::TouchController;

  void Received(std::uint8_t byte) override {
    if (byte == kStart) {
      // A start byte begins a new frame even in the middle of another, so a command cut short
      // cannot spoil the next.
      frame_ = {byte};
      return;
    }
    if (frame_.empty())
      return;
    frame_.push_back(byte);
    if (byte != kEnd) {
      // An overlong frame is dropped, and its remaining bytes are ignored until the next start
      // byte.
      if (frame_.size() > 8)
        frame_.clear();
      return;
    }
    Log(frame_);
    Command(std::string(frame_.begin() + 1, frame_.end() - 1));
    frame_.clear();
  }

  void Pressed(int rawX, int rawY) override {
    rawX_ = rawX, rawY_ = rawY;
    if (points_ < 0)
      Report(true);
  }
  void Moved(int rawX, int rawY) override { rawX_ = rawX, rawY_ = rawY; }
  void Lifted() override {
    // A calibration point uses the last reading before the lift, so the finger may slide onto the
    // target first.
    if (points_ >= 0)
      return TakePoint();
    Report(false);
  }
  int StreamPeriodMs() const override { return pointMode_ || points_ >= 0 ? 0 : kStreamMs; }
  void Stream() override { Report(true); }

private:
  void Reply(const std::string &text) {
    TouchBytes bytes;
    bytes.reserve(text.size() + 2);
    bytes.push_back(kStart);
    for (char c : text)
      bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(kEnd);
    Send(bytes);
  }

  void Command(const std::string &text) {
    if (text == "Z" || text == "FT") {
      Reply("0");
    } else if (text == "MDU") {
      // With this fault the command gets no answer and streaming goes on.
      if (Config().fault == TouchFault::NoMdu)
        return;
      pointMode_ = true;
      Reply("0");
    } else if (text == "OI") {
      Reply("ID01");
    } else if (text == "CX") {
      points_ = 0;
      Reply("0");
    }
  }

  // A calibration point: the reading at the target the page shows.
  void TakePoint() {
    // points_ is 0 or 1 here, as the second point sets it back to -1.
    taken_[points_][0] = rawX_;
    taken_[points_][1] = rawY_;
    Reply("1");
    if (++points_ < 2)
      return;
    points_ = -1;
    const int w = Config().width, h = Config().height;
    // The first target is at the lower left, the second at the upper right: on a 640 x 480 screen
    // (79, 419) and (559, 59).
    const int x1 = Target(0.125, w), y1 = Target(0.875, h);
    const int x2 = Target(0.875, w), y2 = Target(0.125, h);
    auto fit = [](int raw1, int raw2, int at1, int at2, Line *line) {
      // Equal readings would divide by zero; the axis keeps the line it had.
      if (raw1 == raw2)
        return;
      // Readings 1000 and 3000 for pixels 79 and 559 give scale 0.24 and offset -161.
      line->scale = static_cast<double>(at2 - at1) / (raw2 - raw1);
      line->offset = at1 - raw1 * line->scale;
    };
    fit(taken_[0][0], taken_[1][0], x1, x2, &x_);
    fit(taken_[0][1], taken_[1][1], y1, y2, &y_);
    calibrated_ = true;
  }

  // A reading as the reports carry it: the sensor's, or the screen
  // position in 16383rds (x from the left, y from the bottom).
  void Output(int *x, int *y) const {
    if (!calibrated_) {
      *x = rawX_, *y = rawY_;
      return;
    }
    const int w = Config().width, h = Config().height;
    // Adding 0.5 rounds to the nearest pixel, and the clamp keeps readings beyond the targets on
    // the screen.
    const int sx = std::clamp(static_cast<int>(rawX_ * x_.scale + x_.offset + 0.5), 0, w - 1);
    const int sy = std::clamp(static_cast<int>(rawY_ * y_.scale + y_.offset + 0.5), 0, h - 1);
    *x = static_cast<int>((sx + 0.5) * kFull / w);
    *y = std::min(kFull, static_cast<int>((h - sy + 0.5) * kFull / h));
  }

  void Report(bool touched) {
    int x, y;
    Output(&x, &y);
    // Uncalibrated readings come straight from the sensor, so they are cut to the 14 bits a report
    // can carry.
    x = std::clamp(x, 0, kFull);
    y = std::clamp(y, 0, kFull);
    // Only the first byte has its top bit set, which marks the start of a report: 0xC0 touched,
    // 0x80 lifted. Each coordinate follows as two 7-bit halves, low half first.
    Send(TouchBytes{static_cast<std::uint8_t>(0x80 | (touched ? 0x40 : 0)),
                    static_cast<std::uint8_t>(x & 0x7F), static_cast<std::uint8_t>(x >> 7),
                    static_cast<std::uint8_t>(y & 0x7F), static_cast<std::uint8_t>(y >> 7)});
  }

  TouchBytes frame_;
  bool pointMode_ = false;
  int points_ = -1; // calibration points taken, -1 while not calibrating
  int taken_[2][2] = {};
  bool calibrated_ = false;
  Line x_, y_;
  int rawX_ = 0, rawY_ = 0;
};

} // namespace

std::unique_ptr<TouchController> MakeThreeMController(const TouchPanelConfig &config,
                                                      TouchController::Io io) {
  return std::make_unique<ThreeMController>(config, std::move(io));
}

} // namespace host
