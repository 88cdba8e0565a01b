// Forcing is not built yet: nothing is ever forced.
#include "plclink/kernel/kernel_peers.h"

void ForceListsApply() {}
