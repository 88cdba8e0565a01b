#pragma once
// The PLC's run state and the single-cycle flag. Plain bytes that every
// thread reads; only the loop thread writes them.

#include <atomic>
#include <cstdint>

enum : std::uint8_t {
  kPlcRun = 0,
  kPlcStop = 1,
  kPlcStopAtBreakpoint = 2,
  kPlcRunStepIn = 3,
  kPlcRunStepOver = 4,
};

extern std::atomic<std::uint8_t> PlcState;
extern std::atomic<std::uint8_t> SingleCycleFlag;
