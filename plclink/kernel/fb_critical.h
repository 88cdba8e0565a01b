#pragma once
// The framework's critical section.
//
// Level -1 (0xFFFF) is the full level: it holds off the tick callbacks and
// interrupt handlers (the host's interrupt lock) and waits for
// "SYSTEM_Mutex". Level 7 holds off only the tick callbacks and interrupt
// handlers, so interrupt handlers themselves may enter it. Any other level
// leaves the section entered last by the calling thread; a leave without an
// enter does nothing, and sections nest.
//
// Users save FbCriticalLevel(), set the level they need and set the saved
// level again when done; FbCriticalScope does exactly that.

#include <cstdint>

constexpr std::int16_t kFbCriticalFull = -1;
constexpr std::int16_t kFbCriticalInterrupts = 7;

std::int16_t FbCriticalLevel();
std::int16_t FbCriticalSet(std::int16_t level);

class FbCriticalScope {
public:
  explicit FbCriticalScope(std::int16_t level = kFbCriticalFull) : saved_(FbCriticalLevel()) {
    FbCriticalSet(level);
  }
  ~FbCriticalScope() { FbCriticalSet(saved_); }
  FbCriticalScope(const FbCriticalScope &) = delete;
  FbCriticalScope &operator=(const FbCriticalScope &) = delete;

private:
  std::int16_t saved_;
};
