// The trace is not built yet: a definition is noted and accepted; the trace
// stays idle.
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

std::uint16_t TraceDefine(const std::uint8_t *, std::uint32_t) {
  StandinCallNote("TraceDefine");
  return 0;
}

std::uint8_t TraceStatus() {
  return 0;
}

std::uint8_t TraceProgress() {
  return 0;
}
