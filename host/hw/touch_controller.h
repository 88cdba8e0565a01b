#pragma once
// What the touch panel (touch_panel.h) asks of one controller protocol. The
// panel calls every function with its lock held; a controller answers and
// reports through Send and logs through Log.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/hw/touch_panel.h"

namespace host {

using TouchBytes = std::vector<std::uint8_t>;

class TouchController {
public:
  struct Io {
    std::function<void(const TouchBytes &)> send;
    std::function<void(const TouchBytes &)> log;
  };

  TouchController(const TouchPanelConfig &config, Io io) : config_(config), io_(std::move(io)) {}
  virtual ~TouchController() = default;

  // One byte from the panel.
  virtual void Received(std::uint8_t byte) = 0;
  // The finger went down, moved while down, or was lifted; the reading is
  // the sensor's.
  virtual void Pressed(int rawX, int rawY) = 0;
  virtual void Moved(int rawX, int rawY) = 0;
  virtual void Lifted() = 0;
  // How often a held finger is reported (0: not at all), and that report.
  virtual int StreamPeriodMs() const = 0;
  virtual void Stream() = 0;

  void SetFault(TouchFault fault) { config_.fault = fault; }
  // A silent controller is cut off: it takes no command either.
  bool CutOff() const { return config_.fault == TouchFault::Silent; }

protected:
  void Send(const TouchBytes &bytes) {
    if (config_.fault != TouchFault::Silent)
      io_.send(bytes);
  }
  void Log(const TouchBytes &bytes) { io_.log(bytes); }
  const TouchPanelConfig &Config() const { return config_; }

  // The screen pixel of the calibration target at a fraction of the screen,
  // as the calibration page places it: trunc(fraction * (size - 1)).
  static int Target(double fraction, int size) { return static_cast<int>(fraction * (size - 1)); }

private:
  TouchPanelConfig config_;
  Io io_;
};

std::unique_ptr<TouchController> MakeEloController(const TouchPanelConfig &config,
                                                   TouchController::Io io);
std::unique_ptr<TouchController> MakeTurboController(const TouchPanelConfig &config,
                                                     TouchController::Io io);
std::unique_ptr<TouchController> MakeThreeMController(const TouchPanelConfig &config,
                                                      TouchController::Io io);

} // namespace host
