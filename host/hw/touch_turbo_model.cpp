// The TurboTouch controller of the touch panel (see touch_panel.h for what
// its bytes mean here).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/hw/touch_controller.h"

namespace host {
namespace {

constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kEnd = 0x0D;
constexpr int kStreamMs = 10;
constexpr int kBits = 12;
constexpr int kFull = 1 << kBits;
// Ten values of four digits each.
constexpr std::size_t kValueDigits = 40;

// Solves the 3x3 system m * v = r (Cramer's rule); false when singular.
bool Solve3(const double m[3][3], const double r[3], double v[3]) {
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  // The determinant vanishes when the calibration offsets lie on one line, for instance when all
  // are zero.
  if (std::fabs(d) < 1e-9)
    return false;
  for (int col = 0; col < 3; ++col) {
    // The matrix with column col replaced by the right-hand side.
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        a[i][j] = j == col ? r[i] : m[i][j];
    v[col] = det(a) / d;
  }
  return true;
}

// Received is either idle (frame_ empty), inside a command, or counting calibration digits
// (values_ above zero). Commands set what Report sends; Calibrate supplies the fit that Output
// applies. Calls must be serialised by the caller.
class TurboController : public TouchController {
public:
  using TouchController::TouchController;

  void Received(std::uint8_t byte) override {
    // Comes before the start byte test: while digits are due, every byte counts as one, whatever
    // its value.
    if (values_ >= 0) { // the digits of a calibration
      frame_.push_back(byte);
      if (--values_ == 0) {
        // Zero would still pass the test above and swallow the next byte.
        values_ = -1;
        Log(frame_);
        Calibrate();
        frame_.clear();
      }
      return;
    }
    // A start byte inside an unfinished command drops it and begins a new one.
    if (byte == kStart) {
      frame_ = {byte};
      return;
    }
    if (frame_.empty())
      return;
    frame_.push_back(byte);
    if (byte != kEnd) {
      // A ninth byte without an end drops the frame; what follows is ignored until the next start
      // byte.
      if (frame_.size() > 8)
        frame_.clear();
      return;
    }
    // The three bytes stay in frame_, so the log shows the whole command and the digits begin at
    // index 3.
    if (frame_.size() == 3 && frame_[1] == 'g') {
      values_ = static_cast<int>(kValueDigits);
      return;
    }
    Log(frame_);
    // A frame of any other length becomes letter 0, which is answered 'N'.
    Command(frame_.size() == 3 ? frame_[1] : 0);
    frame_.clear();
  }

  void Pressed(int rawX, int rawY) override {
    rawX_ = rawX, rawY_ = rawY;
    Report(true);
  }
  void Moved(int rawX, int rawY) override { rawX_ = rawX, rawY_ = rawY; }
  // Carries the last stored reading with the touch bit clear.
  void Lifted() override { Report(false); }
  int StreamPeriodMs() const override { return reporting_ ? kStreamMs : 0; }
  void Stream() override { Report(true); }

private:
  void Reply(char letter) { Send(TouchBytes{kStart, static_cast<std::uint8_t>(letter), kEnd}); }

  void Command(std::uint8_t letter) {
    switch (letter) {
    case 'J':
      return Reply('P');
    case 'E':
    case 'e':
      reporting_ = true;
      raw_ = letter == 'e';
      return Reply('A');
    case 'D':
    case 'f':
      reporting_ = false;
      return Reply('A');
    default:
      return Reply('N');
    }
  }

  // The ten values: the corner targets' offsets from the centre target's
  // reading, then that reading. Fits the screen position of a reading as
  // an affine function of it through the five targets.
  void Calibrate() {
    long values[10];
    for (int i = 0; i < 10; ++i) {
      // Value i takes bytes 3 + 4i to 6 + 4i: the first is at 3 to 6, the last at 39 to 42.
      const std::string digits(frame_.begin() + 3 + 4 * i, frame_.begin() + 7 + 4 * i);
      char *end = nullptr;
      values[i] = std::strtol(digits.c_str(), &end, 16);
      // A character that is no hexadecimal digit abandons the calibration and leaves the earlier
      // one in force.
      if (*end != '\0')
        return;
      // Offsets are signed 16-bit numbers: FF38 is 65336 and becomes -200. The centre reading in
      // the last two stays unsigned.
      if (i < 8 && values[i] >= 0x8000)
        values[i] -= 0x10000;
    }
    const int w = Config().width, h = Config().height;
    const int xl = Target(0.05, w), xh = Target(0.95, w), yl = Target(0.05, h),
              yh = Target(0.95, h);
    // In the order of the values. Screen y grows downwards, so the bottom targets get yh. The
    // centre is at offset 0, 0 from itself.
    const struct {
      double rawX, rawY;
      int x, y;
    } points[5] = {
        {static_cast<double>(values[0]), static_cast<double>(values[1]), xl, yh},
        {static_cast<double>(values[2]), static_cast<double>(values[3]), xh, yh},
        {static_cast<double>(values[4]), static_cast<double>(values[5]), xh, yl},
        {static_cast<double>(values[6]), static_cast<double>(values[7]), xl, yl},
        {0, 0, (w - 1) / 2, (h - 1) / 2},
    };
    // Least squares: for each screen axis, a * dx + b * dy + c.
    double m[3][3] = {}, rx[3] = {}, ry[3] = {};
    // Builds the normal equations: m sums the products of each row with itself, rx and ry those
    // with the screen position. One matrix serves both axes.
    for (const auto &p : points) {
      const double row[3] = {p.rawX, p.rawY, 1};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
          m[i][j] += row[i] * row[j];
        rx[i] += row[i] * p.x;
        ry[i] += row[i] * p.y;
      }
    }
    double fx[3], fy[3];
    // Both axes are solved before any member changes, so a failure cannot leave half a
    // calibration.
    if (!Solve3(m, rx, fx) || !Solve3(m, ry, fy))
      return;
    centreX_ = static_cast<int>(values[8]);
    centreY_ = static_cast<int>(values[9]);
    std::copy(fx, fx + 3, fitX_.begin());
    std::copy(fy, fy + 3, fitY_.begin());
    calibrated_ = true;
  }

  // A reading as the reports carry it: raw, or the screen position in
  // 4096ths (x from the left, y from the bottom).
  void Output(int *x, int *y) const {
    // Without a calibration, even 'E' mode reports the bare reading.
    if (raw_ || !calibrated_) {
      *x = rawX_, *y = rawY_;
      return;
    }
    // The fit was made on offsets from the centre reading, so the same offset must go in.
    const double dx = rawX_ - centreX_, dy = rawY_ - centreY_;
    const double px = fitX_[0] * dx + fitX_[1] * dy + fitX_[2];
    const double py = fitY_[0] * dx + fitY_[1] * dy + fitY_[2];
    const int w = Config().width, h = Config().height;
    // Positions outside the screen move to the edge pixel. The half added to sx below picks the
    // pixel's centre: at a width of 640, pixel 319 gives 319.5 * 4096 / 640 = 2044.8, cut to 2044.
    const int sx = std::clamp(static_cast<int>(std::lround(px)), 0, w - 1);
    const int sy = std::clamp(static_cast<int>(std::lround(py)), 0, h - 1);
    *x = static_cast<int>((sx + 0.5) * kFull / w);
    *y = std::min(kFull - 1, static_cast<int>((h - sy + 0.5) * kFull / h));
  }

  void Report(bool touched) {
    if (!reporting_)
      return;
    int x, y;
    Output(&x, &y);
    // Shifts the 12 bits to the top of a 15-bit field and splits it into two groups of seven: 2044
    // becomes 0x3FE0, sent as 0x3F and 0x70. Bit 7 stays clear in both.
    auto bytes = [](int value, std::uint8_t *high, std::uint8_t *low) {
      const int v = std::clamp(value, 0, kFull - 1) << (15 - kBits);
      *high = static_cast<std::uint8_t>((v >> 8) & 0x7F);
      *low = static_cast<std::uint8_t>((v & 0xFF) >> 1);
    };
    TouchBytes report(5);
    // 0x94 while touched, 0x84 at lifting. Only this byte has bit 7 set, which marks where a
    // report begins.
    report[0] = static_cast<std::uint8_t>(0x80 | (touched ? 0x10 : 0) | (kBits - 8));
    bytes(x, &report[1], &report[2]);
    bytes(y, &report[3], &report[4]);
    Send(report);
  }

  TouchBytes frame_;
  int values_ = -1; // calibration digits still to come
  bool reporting_ = false;
  bool raw_ = false;
  bool calibrated_ = false;
  int centreX_ = 0, centreY_ = 0;
  // For each screen axis the factors of the x and y offsets, then the constant.
  std::array<double, 3> fitX_ = {}, fitY_ = {};
  int rawX_ = 0, rawY_ = 0;
};

} // namespace

std::unique_ptr<TouchController> MakeTurboController(const TouchPanelConfig &config,
                                                     TouchController::Io io) {
  return std::make_unique<TurboController>(config, std::move(io));
}

} // namespace host
