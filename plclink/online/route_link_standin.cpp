// The routed link B is not built yet: nothing to poll or reset.
#include "plclink/kernel/kernel_peers.h"

void RouteLinkPoll() {}
void RouteLinkReset(std::uint8_t) {}
