// The breakpoint table, the halt at a breakpoint and what ends a halt from
// outside: code that goes away, a restart, the online change's switch.
#include <cstring>

#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/online/debug/debug.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"
#include "plclink/online/wire_bytes.h"

BreakpointTable Breakpoints;
std::uint8_t RearmPending;
CodePosition LastHaltPosition = {0xFFFF, 0xFFFF};
CodePosition HaltPosition;
CodePosition HaltCallerPosition;
std::uint8_t StepFlag;

namespace {

constexpr std::uint32_t kCallStackBytes = kCallStackEntries * 8;

// The halt on the loop thread: whether one runs, and whether the code it
// interrupted is to be given up instead of resumed.
bool halted;
bool abandonHalt;

bool Same(const CodePosition &a, std::uint16_t pou, std::uint32_t offset) {
  return a.pou == pou && a.offset == offset;
}

BreakpointEntry *Find(std::uint16_t pou, std::uint32_t offset) {
  for (std::uint32_t i = 0; i < Breakpoints.count; ++i)
    if (Breakpoints.entries[i].pou == pou && Breakpoints.entries[i].offset == offset)
      return &Breakpoints.entries[i];
  return nullptr;
}

void Remove(BreakpointEntry *entry) {
  BreakpointEntry *end = Breakpoints.entries + Breakpoints.count;
  std::memmove(entry, entry + 1, sizeof *entry * std::size_t(end - entry - 1));
  --Breakpoints.count;
}

void PutBack(const BreakpointEntry &entry) {
  PouWriteCodeWord(entry.pou, entry.offset, std::uint16_t(entry.savedWord));
}

void Patch(std::uint16_t pou, std::uint32_t offset) {
  PouWriteCodeWord(pou, offset, BreakpointOpcode(PouCodeAddress(pou, offset)));
}

void TableChanged() {
  TargetBreakpointsHook(Breakpoints.count == 0 ? 1 : 0);
}

// The breakpoint of the halt was taken out of the code at the hit; when the
// halted cycle is not resumed it is not put back, so it leaves the table.
void DropPendingRearm() {
  if (!RearmPending)
    return;
  RearmPending = 0;
  if (BreakpointEntry *entry = Find(LastHaltPosition.pou, LastHaltPosition.offset)) {
    Remove(entry);
    TableChanged();
  }
}

// Steps 1 to 3 of a hit: the call stack, then every entry brought up to
// date in order of setting.
void HitBookkeeping(std::uint16_t pou, std::uint32_t offset, std::uint32_t address,
                    std::uint32_t framePointer) {
  std::uint8_t stack[kCallStackBytes];
  CallStackRead(stack, address, framePointer);
  HaltCallerPosition = {WireGet16(stack + 8), WireGet32(stack + 12)};
  for (std::uint32_t i = 0; i < Breakpoints.count;) {
    BreakpointEntry &entry = Breakpoints.entries[i];
    const bool here = entry.pou == pou && entry.offset == offset;
    if (here || !entry.permanent)
      PutBack(entry);
    if (here && entry.permanent)
      RearmPending = 1;
    if (entry.permanent)
      ++i;
    else
      Remove(&entry);
    TableChanged();
  }
  LastHaltPosition = {pou, offset};
}

} // namespace

std::uint16_t BreakpointSet(std::uint16_t pou, std::uint32_t offset, std::uint8_t permanent) {
  if (BreakpointEntry *entry = Find(pou, offset)) {
    if (permanent)
      entry->permanent = 1;
    return kStatusOk;
  }
  if (CodeStateGet() == kCodeNoProgram || !PouCodeWordWritable(pou, offset))
    return kStatusBadPlace;
  if (Breakpoints.count == kBreakpointsMax)
    return kStatusRefused;
  Breakpoints.entries[Breakpoints.count++] = {pou, offset, PouReadCodeWord(pou, offset), permanent};
  if (halted && Same(LastHaltPosition, pou, offset)) {
    // The halted code stands behind this word: it goes in when the halt ends.
    RearmPending = 1;
  } else {
    TargetBreakpointsHook(0);
    Patch(pou, offset);
  }
  return kStatusOk;
}

std::uint16_t BreakpointDelete(std::uint16_t pou, std::uint32_t offset) {
  BreakpointEntry *entry = Find(pou, offset);
  if (entry == nullptr)
    return kStatusNotFound;
  if (RearmPending && Same(LastHaltPosition, pou, offset))
    RearmPending = 0; // the code holds the saved word already
  else
    PutBack(*entry);
  Remove(entry);
  TableChanged();
  return kStatusOk;
}

std::uint16_t BreakpointDeleteAll() {
  for (std::uint32_t i = 0; i < Breakpoints.count; ++i)
    PutBack(Breakpoints.entries[i]);
  Breakpoints.count = 0;
  TargetBreakpointsHook(1);
  RearmPending = 0;
  return kStatusOk;
}

bool BreakpointHit(std::uint16_t pou, std::uint32_t offset, std::uint32_t address,
                   std::uint32_t framePointer) {
  HitBookkeeping(pou, offset, address, framePointer);
  if (StepFlag && !RearmPending) {
    StepFlag = 0;
    return false;
  }
  StepFlag = 0;
  halted = true;
  PlcSetState(kPlcStopAtBreakpoint);
  HaltPosition = {pou, offset};
  HaltedCommLoop();
  HaltPosition = {0, 0};
  if (PlcState == kPlcStopAtBreakpoint) {
    // The loop thread is to end (the driver closes): the halted cycle goes.
    abandonHalt = true;
    PlcSetState(kPlcStop);
  }
  if (abandonHalt) {
    DropPendingRearm();
    host::AbandonPlcCode();
  } else {
    if (RearmPending) {
      TargetBreakpointsHook(0);
      Patch(LastHaltPosition.pou, LastHaltPosition.offset);
      RearmPending = 0;
    }
    // After the breakpoint's word, so that a capture point on the same word
    // saves the breakpoint word, not the code beneath it.
    CapturePointsArm();
  }
  halted = abandonHalt = false;
  return true;
}

bool BreakpointHalted() {
  return halted;
}

HaltPositionRecord BreakpointHaltPosition() {
  return {HaltPosition.pou, std::uint16_t(HaltPosition.offset), HaltCallerPosition.pou,
          std::uint16_t(HaltCallerPosition.offset)};
}

void DebugReset() {
  LastHaltPosition = {0xFFFF, 0xFFFF};
  Breakpoints.count = 0;
  RearmPending = 0;
  StepFlag = 0;
  // A new start may place a new program where these records point.
  CapturePointsForget();
}

void DebugCodeDiscarded() {
  Breakpoints.count = 0;
  RearmPending = 0;
  TargetBreakpointsHook(1);
  CapturePointsForget();
  abandonHalt = halted;
}

void DebugCodeRestarted() {
  if (!halted)
    return;
  DropPendingRearm();
  abandonHalt = true;
}

void DebugCodeSwitched() {
  CapturePointsForget();
  for (std::uint32_t i = 0; i < Breakpoints.count;) {
    const BreakpointEntry &entry = Breakpoints.entries[i];
    if (PouReadCodeWord(entry.pou, entry.offset) ==
        BreakpointOpcode(PouCodeAddress(entry.pou, entry.offset))) {
      ++i;
    } else {
      Remove(&Breakpoints.entries[i]);
      TableChanged();
    }
  }
}
