// Trace is not built yet: it never runs; a definition is noted and accepted.
#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

std::uint8_t TraceActive;

void TraceReset() {
  TraceActive = 0;
}
void TraceSample() {}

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
