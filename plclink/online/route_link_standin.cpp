// The routed link B is not built yet: nothing to poll; a reset is noted.
#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/standin_calls.h"

void RouteLinkPoll() {}

void RouteLinkReset(std::uint8_t) {
  StandinCallNote("RouteLinkReset");
}
