// The programming-system link A is not built yet: no transport, nothing to
// poll, and the online buffers are not there to clear.
#include "plclink/kernel/kernel_peers.h"

void LinkIdleHook() {}
void BlockLinkPoll() {}
void BlockLinkReset(std::uint8_t) {}
void OnlineBuffersClear() {}
void LinksClose() {}
