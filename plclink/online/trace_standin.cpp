// Trace is not built yet: it never runs.
#include "plclink/kernel/kernel_peers.h"

std::uint8_t TraceActive;

void TraceReset() {
  TraceActive = 0;
}
void TraceSample() {}
