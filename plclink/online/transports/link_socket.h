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

// Waits up to ms milliseconds for bytes to read on a connected socket (a
// lost connection counts too: the read tells). In manual time the wait only
// looks: there the clock moves when a test moves it, often from the very
// thread that polls the link.
bool LinkSocketReadable(winsock::SOCKET s, std::uint32_t ms);
