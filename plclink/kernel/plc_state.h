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

// Notifies the target (code 210) and raises system event 1 before going
// from Stop to Run and event 2 after going to Stop (not from Stop at
// breakpoint). No effect when unchanged.
void PlcSetState(std::uint8_t state);
void PlcSetSingleCycle(std::uint8_t flag);
