// Breakpoints, capture points and the call stack are not built yet: a
// breakpoint word that is hit resumes at once; what the online services ask
// is noted, and nothing is ever set, so the PLC never halts.
#include <cstring>

#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

void DebugReset() {}
void CapturePointsArm() {}
void CapturePointsDisarm() {}
void CapturePointHit(std::uint32_t, double, std::uint32_t, std::uint32_t) {}

std::uint16_t BreakpointSet(std::uint16_t, std::uint32_t, std::uint8_t permanent) {
  StandinCallNote(permanent ? "BreakpointSet" : "BreakpointSetTemporary");
  return 0;
}

std::uint16_t BreakpointDeleteAll() {
  StandinCallNote("BreakpointDeleteAll");
  return 0;
}

std::uint16_t BreakpointDelete(std::uint16_t, std::uint32_t) {
  StandinCallNote("BreakpointDelete");
  return 12;
}

void CapturePointsDelete() {
  StandinCallNote("CapturePointsDelete");
}

std::uint32_t CapturePointsRead(std::uint8_t *) {
  return 0;
}

void CapturePointsDefineQ(const std::uint8_t *, std::uint32_t) {
  StandinCallNote("CapturePointsDefineQ");
}

std::uint32_t CallStackRead(std::uint8_t *out) {
  std::memset(out, 0, kCallStackEntries * 8);
  return kCallStackEntries * 8;
}

HaltPosition BreakpointHaltPosition() {
  return HaltPosition{};
}
