// Link B's block layer is not built yet: its reset is noted.
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

void RouteLinkReset(std::uint8_t) {
  StandinCallNote("RouteLinkReset");
}
