/*
 * Changes the run state and reports each real change; setting the current state again does
 * nothing.
 */
#include "plclink/kernel/plc_state.h"

#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/target_hooks.h"

std::atomic<std::uint8_t> PlcState{kPlcStop};
std::atomic<std::uint8_t> SingleCycleFlag{0};

namespace {

constexpr std::uint32_t kNotifyStateChange = 210;
constexpr std::uint16_t kEventStart = 1;
constexpr std::uint16_t kEventStop = 2;

} // namespace

void PlcSetState(std::uint8_t state) {
  const std::uint8_t old = PlcState;
  if (state == old)
    return;
  // The old state goes in the high byte: stop (1) to run (0) sends 256.
  TargetNotify(kNotifyStateChange, std::uint32_t(old) * 256 + state);
  if (old == kPlcStop && state == kPlcRun)
    SysEventRaise(kEventStart, 0, 2);
  PlcState = state;
  // A stop out of a breakpoint raises no stop event.
  if (state == kPlcStop && old != kPlcStopAtBreakpoint)
    SysEventRaise(kEventStop, 0, 2);
}

void PlcSetSingleCycle(std::uint8_t flag) {
  SingleCycleFlag = flag;
}
