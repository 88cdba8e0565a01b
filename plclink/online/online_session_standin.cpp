// The online session is not built yet: no password, no records to allocate.
#include "plclink/kernel/kernel_peers.h"

void OnlineSessionInit() {}
void OnlineBuffersInit() {}
