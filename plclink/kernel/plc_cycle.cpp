/*
 * Runs the kernel's start, its cycle and the breakpoint trap around compiled PLC code. PlcInit
 * must come first, on the thread that will run the cycles, since it gives that thread its signal
 * stack and marks it as the one allowed to halt. Each cycle serves the links before the program,
 * so requests take effect in the same cycle.
 */
#include "plclink/kernel/plc_cycle.h"

#include <cstring>
#include <memory>

#include "host/kernel/clock.h"
#include "host/kernel/trap.h"
#include "host/kernel/trap_plc_call.h"
#include "host/kernel/trap_signal_stack.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/retain_image.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/kernel/target_settings.h"

namespace {

constexpr std::uint16_t kEventCycleStart = 28;
constexpr std::uint16_t kEventCycleEnd = 29;
constexpr unsigned kIdleCallsPerSave = 100;

host::BreakpointTrapService trapService;
unsigned idleCalls;

// The trap builds its frame from the thread's alternate signal stack.
thread_local std::unique_ptr<host::PlcSignalStack> signalStack;
// Only the thread that started the kernel may halt at a stop place: a task
// halted on the motion thread or in the tick would stop its runner for good.
thread_local bool plcThread;

enum : std::uint8_t {
  kServiceForceWrite = 6,
  kServiceReset = 19,
  kServiceOnlineChange = 34,
  kServiceDownload100 = 100,
  kServiceDownload128 = 0x80,
};

} // namespace

void PlcSignalStackEnsure() {
  if (!signalStack)
    signalStack = std::make_unique<host::PlcSignalStack>();
}

void PlcInit() {
  PlcSignalStackEnsure();
  plcThread = true;
  OnlineBuffersClear();
  // Zeroing comes before the defaults, so fields the defaults leave alone start at 0 and not at a
  // previous run's value.
  std::memset(&TargetSettingsGet(), 0, sizeof(TargetSettings));
  PlcLastErrorClear();
  PlcSetLastError(0, nullptr);
  TargetSettingsDefaults(&TargetSettingsGet());
  BlockLinkReset(1);
  RouteLinkReset(1);
  SingleCycleFlag = 0;
  DebugReset();
  OnlineSessionInit();
  OnlineBuffersInit();
  TraceReset();
  PlcMemoriesInit();
  TaskSlotsClear();
  IoConfInit();
  TargetInit(0);
  SysEventsInit();
  ProgramInfoClear();
  SymbolTableClear();
  // The code state decides, not the run state: with code present the program is restarted from the
  // base of the code memory.
  if (CodeStateWord == kCodeNoProgram)
    PlcState = kPlcStop;
  else
    PlcProgramRestart(1, 1, 0, CodeMemBase());
}

void PlcCycle() {
  SysEventRaise(kEventCycleStart, 18, 4);
  ForceListsApply();
  LinkIdleHook();
  BlockLinkPoll();
  RouteLinkPoll();
  // The links above are polled even without a program, which is how a first download can arrive.
  if (CodeStateWord != kCodeNoProgram) {
    OnlineChangeStep();
    // Tested after the links and the online change, so a stop requested there already keeps the
    // program from running in this cycle.
    if (PlcState != kPlcStop) {
      PouOverlayCycle();
      CapturePointsArm();
      // Entries are refreshed right before use, because a link service or the switch may have
      // moved the code. An entry that is zero or not callable skips only the call; the restore and
      // disarm below still run.
      PlcRefreshEntries();
      const std::uint32_t entry = PlcEntries.cycle;
      if (entry != 0 && PlcEntryCallable(entry)) {
        PlcStackMarker = TargetStackMarker();
        host::CallPlcCode(entry, {});
      }
      PouOverlayRestore();
      CapturePointsDisarm();
      ForceListsApply();
      if (TraceActive && TargetTraceAllowed())
        TraceSample();
    }
  }
  SysEventRaise(kEventCycleEnd, 18, 4);
  // The flag is not cleared here, so while it is set each cycle ends in stop, even one in which no
  // program ran.
  if (SingleCycleFlag)
    PlcState = kPlcStop;
}

void PlcIdleStep() {
  Sleep(10);
  if (TargetSettingsGet().retainMode != kRetainModeIdleSave)
    return;
  // Only calls in the idle-save mode count. At 10 ms of sleep each, 100 calls make a save about
  // once a second.
  if (++idleCalls % kIdleCallsPerSave == 0)
    SaveRetainImage(PlcGetSegmentAddress(kProgramSegmentRetain), RetainSizeGet());
}

void BreakpointTrap(host::TrapFrame *frame, void *) {
  if (!plcThread)
    return;
  const std::uint32_t address = frame->TrapAddress();
  std::uint16_t word;
  std::memcpy(&word, PlcPointer(address), sizeof word);
  // Compares the code word with the opcode expected at that address, so a trap from any other
  // instruction is not reported as a capture point.
  if (word == BreakpointOpcode(address))
    CapturePointHit(address, frame->St0(), frame->eax, frame->ebp);
}

std::uint32_t OnlineServicePostHook(const std::uint8_t *request, std::uint32_t length) {
  if (request == nullptr || length == 0)
    return 0;
  switch (request[0]) {
  case kServiceDownload128:
  case kServiceDownload100:
  case kServiceReset:
  case kServiceOnlineChange:
    // These services can replace or restart the program, so its segment addresses are published
    // anew before the next use.
    SegmentPointersPublish();
    return 0;
  case kServiceForceWrite:
    return 10;
  default:
    return 0;
  }
}

bool PlcTrapInstall() {
  return trapService.Install(BreakpointTrap, nullptr);
}

void PlcTrapRemove() {
  trapService.Remove();
}
