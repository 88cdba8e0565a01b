/*
 * Serves link B's single TCP client from a polling loop. RouteListen opens the listener and arms
 * the accept; RouteRead then looks for a client on each call and, once it has one, receives from
 * it. RouteBlckOut and RouteFlush send through one shared output buffer and need a client that
 * RouteRead has accepted. When the connection is lost, RouteRestart drops the client and arms the
 * accept again on the same listener.
 */
#include "plclink/online/transports/route_transport.h"

#include "host/net/winsock.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/transports/link_output.h"
#include "plclink/online/transports/link_socket.h"

using namespace winsock;

namespace {

SOCKET Listener = INVALID_SOCKET;
SOCKET Client = INVALID_SOCKET;
bool AcceptArmed;
std::uint32_t Accepted;
sockaddr_in PeerAddress;

// Two whole answer blocks of link B (header and 128 KB of data each): an
// answer sent again still fits behind one a slow peer has not taken yet.
LinkOutput &Output() {
  // 2 * (24 + 131072) makes 262192 bytes, allocated at the first use.
  static LinkOutput output(2 * (24 + 0x20000));
  return output;
}

void SendFailed() {
  // The error code tells a full output buffer, for which LinkOutput::Write sets WSAENOBUFS, from a
  // failure of the socket itself.
  ConsolePrint(WSAGetLastError() == WSAENOBUFS ? "RouteBlckOut(): Send error\n"
                                               : "RouteBlckOut(): Socket error\n");
  Output().Clear();
}

} // namespace

void RouteListen() {
  if (Listener == INVALID_SOCKET) {
    ListenerFailure failure;
    Listener = LinkListenerOpen(RoutePort, failure);
    // An unbound listener would never take a client; the next restart tries
    // again.
    if (failure == ListenerFailure::kSocket)
      ConsolePrint("Socket error sxRoute\n");
    else if (failure == ListenerFailure::kBind)
      ConsolePrint("Socket error bind\n");
    if (Listener == INVALID_SOCKET)
      return;
  }
  AcceptArmed = true;
}

std::uint32_t RouteRead(std::uint8_t *buffer, std::uint32_t room) {
  if (AcceptArmed) {
    if (Listener == INVALID_SOCKET) {
      ConsolePrint("Socket Error\n");
      return 0;
    }
    SOCKET s = LinkAcceptClient(Listener, PeerAddress);
    if (s == INVALID_SOCKET)
      return 0;
    Client = s;
    ++Accepted;
    AcceptArmed = false;
  }
  // Without the test for room, recv would be asked for 0 bytes and return 0, which below means
  // that the peer has closed.
  if (Client == INVALID_SOCKET || room == 0)
    return 0;
  int got = recv(Client, reinterpret_cast<char *>(buffer), static_cast<int>(room), 0);
  if (got > 0)
    return static_cast<std::uint32_t>(got);
  // Would-block just means that nothing has arrived. What is left, a result of 0 or another error,
  // is the end of this connection.
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
    return 0;
  RouteRestart();
  return 0;
}

void RouteBlckOut(const std::uint8_t *bytes, std::uint32_t count) {
  if (Client == INVALID_SOCKET) {
    ConsolePrint("RouteBlckOut(): Invalid socket\n");
    return;
  }
  if (!Output().Write(Client, bytes, count))
    SendFailed();
}

void RouteFlush() {
  if (Client != INVALID_SOCKET && !Output().Flush(Client))
    SendFailed();
}

bool RouteMayWait() {
  return !AcceptArmed && LinkSocketMayWait(Client);
}

void RouteCloseClient() {
  // Cleared even without a client, so the next connection does not begin with bytes meant for the
  // last one.
  Output().Clear();
  if (Client == INVALID_SOCKET)
    return;
  shutdown(Client, SD_BOTH);
  closesocket(Client);
  Client = INVALID_SOCKET;
}

void RouteRestart() {
  RouteCloseClient();
  RouteListen();
}

void RouteClose() {
  RouteCloseClient();
  AcceptArmed = false;
  if (Listener == INVALID_SOCKET)
    return;
  closesocket(Listener);
  Listener = INVALID_SOCKET;
}

std::uint32_t RouteConnectionNumber() {
  return Accepted;
}
