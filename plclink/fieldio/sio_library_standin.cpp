// The serial I/O library is not built yet: no channel is ever open.
#include "plclink/kernel/kernel_peers.h"

void SioCloseAll() {}
