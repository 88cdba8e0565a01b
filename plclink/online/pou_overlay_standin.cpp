// The POU overlay is not built yet: its calls are noted.
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

void PouOverlayRestore() {
  StandinCallNote("PouOverlayRestore");
}

void PouOverlayOff() {
  StandinCallNote("PouOverlayOff");
}
