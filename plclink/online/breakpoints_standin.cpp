// Breakpoints and capture points are not built yet: every call is noted and
// succeeds.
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
