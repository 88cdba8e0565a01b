// The POU overlay is not built yet: no POU is ever replaced. What the online
// services ask of it is noted.
#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

void PouOverlayCycle() {}

void PouOverlayRestore() {
  StandinCallNote("PouOverlayRestore");
}

void PouOverlayOff() {
  StandinCallNote("PouOverlayOff");
}
