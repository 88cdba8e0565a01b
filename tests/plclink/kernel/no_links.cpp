// Tests of the kernel alone link neither programming-system link nor the
// online services: no transport, nothing to poll, no buffers to clear and no
// session to start.
#include "plclink/kernel/kernel_peers.h"

void LinkIdleHook() {}
void BlockLinkPoll() {}
void BlockLinkReset(std::uint8_t) {}
void RouteLinkPoll() {}
void RouteLinkReset(std::uint8_t) {}
void OnlineBuffersClear() {}
void LinksClose() {}
void OnlineSessionInit() {}
void OnlineBuffersInit() {}
