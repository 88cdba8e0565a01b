#pragma once
// A millisecond time-out on the kernel's tick count.

#include <cstdint>

struct TIMER {
  std::uint32_t start = 0; // GetTickCount at setDelay
  std::uint32_t delay = 0; // milliseconds

  void setDelay(std::uint32_t ms);
  // Elapsed time is taken modulo 2^32, so the tick counter's wrap does not
  // matter.
  bool expired() const;
  // Milliseconds left until expiry (0 once expired).
  std::uint32_t remaining() const;
};
