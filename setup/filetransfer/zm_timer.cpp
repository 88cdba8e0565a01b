/*
 * Measures time-outs by subtracting tick counts; a delay of 0 expires at once, and remaining()
 * stops at 0.
 */
#include "setup/filetransfer/zm_timer.h"

#include "host/kernel/clock.h"

void TIMER::setDelay(std::uint32_t ms) {
  start = GetTickCount();
  delay = ms;
}

bool TIMER::expired() const {
  return static_cast<std::uint32_t>(GetTickCount() - start) >= delay;
}

std::uint32_t TIMER::remaining() const {
  const std::uint32_t elapsed = GetTickCount() - start;
  return elapsed >= delay ? 0 : delay - elapsed;
}
