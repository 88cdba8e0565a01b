// The downloaded I/O configuration is not built yet: there is nothing to
// empty.
#include "plclink/kernel/kernel_peers.h"

void IoConfInit() {}
