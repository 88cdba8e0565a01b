#include "tests/setup/filetransfer/clock_pump.h"

#include <chrono>

#include "host/kernel/clock.h"

namespace zmfault {

ClockPump::ClockPump() {
  host::ClockSetManual(true);
  thread_ = std::thread([this] { Run(); });
}

ClockPump::~ClockPump() {
  stop_ = true;
  thread_.join();
  host::ClockSetManual(false);
}

void ClockPump::Pause() {
  paused_ = true;
  std::lock_guard<std::mutex> wait(mutex_); // a step under way ends first
}

void ClockPump::Resume() {
  paused_ = false;
}

void ClockPump::Advance(std::uint64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::uint64_t i = 0; i < ms; ++i)
    host::ClockAdvance(1);
}

void ClockPump::Run() {
  using Real = std::chrono::steady_clock;
  Real::time_point mark = Real::now();
  std::uint64_t owed = 0; // real milliseconds not yet given to the clock
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Real::time_point now = Real::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark);
    mark += elapsed;
    if (paused_) {
      owed = 0;
      continue;
    }
    // Behind after a stall: catch up a little at a time rather than jump.
    owed += static_cast<std::uint64_t>(elapsed.count());
    std::lock_guard<std::mutex> lock(mutex_);
    for (int step = 0; step < 5 && owed > 0 && !paused_; ++step, --owed)
      host::ClockAdvance(1);
  }
}

} // namespace zmfault
