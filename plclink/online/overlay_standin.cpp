// The POU overlay is not built yet: no POU is ever replaced.
#include "plclink/kernel/kernel_peers.h"

void PouOverlayCycle() {}
void PouOverlayRestore() {}
