// The loop that keeps both links served while the PLC stands at a
// breakpoint: the program's own frames lie below it, so nothing here may
// return to the PLC cycle until a service lets the program run again or the
// loop thread is told to end.
#include "plclink/kernel/fb_loop.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/online/online_dispatch.h"

namespace {
constexpr std::uint16_t kEventHaltedPass = 31;
} // namespace

void HaltedCommLoop() {
  CapturePointsDisarm();
  HaltedEnterHook();
  while (PlcState == kPlcStopAtBreakpoint && !FbLoopStopping()) {
    LinkIdleHook();
    BlockLinkPoll();
    RouteLinkPoll();
    PlcIdleStep();
    SysEventRaise(kEventHaltedPass, 0, 4);
  }
  HaltedLeaveHook();
}
