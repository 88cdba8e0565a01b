#pragma once
// The socket steps both links' TCP servers share.

#include <cstdint>

#include "host/net/winsock.h"

enum class ListenerFailure { kNone, kSocket, kNonBlocking, kBind };

// A non-blocking stream socket bound to port on all local addresses and
// listening, or INVALID_SOCKET with the step that failed.
winsock::SOCKET LinkListenerOpen(std::uint16_t port, ListenerFailure &failure);

// The next waiting client of a listening socket, switched to non-blocking
// mode; INVALID_SOCKET when none waits or it cannot be made non-blocking
// (a blocking connection would hold up the PLC cycle). peer receives its
// address.
winsock::SOCKET LinkAcceptClient(winsock::SOCKET listener, winsock::sockaddr_in &peer);

// Whether a link may wait for bytes on its client socket s: there is one,
// and the clock runs in real time. In manual time a test moves the clock,
// often from the very thread that polls the link, so a wait would never end.
bool LinkSocketMayWait(winsock::SOCKET s);
