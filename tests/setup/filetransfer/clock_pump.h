#pragma once
// Manual time that keeps pace with real time while PC programs (sz, rz) run
// against the panel in real time, and that a test can stop and move on by
// itself: a wait of the panel then lasts exactly what the test advances, and
// a minute of the panel's time costs a moment.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zmfault {

class ClockPump {
public:
  ClockPump();  // switches the host clock to manual time and starts pumping
  ~ClockPump(); // stops, and hands the clock back to real time

  // Stops following real time; Advance then moves the clock by itself.
  void Pause();
  void Resume();
  // Paused: moves the clock by ms in 1 ms steps, so that the line's pacing
  // and every wait see each millisecond.
  void Advance(std::uint64_t ms);

private:
  void Run();

  std::mutex mutex_; // one mover of the clock at a time
  std::atomic<bool> paused_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace zmfault
