// Breakpoints, capture points and the call stack are not built yet: every
// call is noted; none is ever set, so the PLC never halts.
#include <cstring>

#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

std::uint16_t BreakpointSet(std::uint16_t, std::uint32_t, std::uint8_t permanent) {
  StandinCallNote(permanent ? "BreakpointSet" : "BreakpointSetTemporary");
  return 0;
}

std::uint16_t BreakpointDeleteAll() {
  StandinCallNote("BreakpointDeleteAll");
  return 0;
}

void CapturePointsDelete() {
  StandinCallNote("CapturePointsDelete");
}

std::uint16_t BreakpointDelete(std::uint16_t, std::uint32_t) {
  StandinCallNote("BreakpointDelete");
  return 12;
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
