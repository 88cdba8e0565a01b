/*
 * Gives the wall clock in whole seconds: -1 ms becomes -1, where plain division would give 0.
 */
#include "host/kernel/clock.h"
#include "host/kernel/dos_crt.h"

extern "C" time_t dos_time(time_t *out) {
  const std::int64_t ms = host::ClockWallMs();
  // Seconds round down, also before 1970.
  const auto seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((999 - ms) / 1000));
  if (out != nullptr)
    *out = seconds;
  return seconds;
}
