// Link A on a TCP server port: one client at a time, every call non-blocking.
#include "host/net/winsock.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/transports/link_output.h"
#include "plclink/online/transports/link_socket.h"
#include "plclink/online/transports/link_transport.h"

using namespace winsock;

namespace {

SOCKET Listener = INVALID_SOCKET;
SOCKET Client = INVALID_SOCKET;
bool AcceptArmed;
std::uint32_t Accepted;
sockaddr_in PeerAddress;

// Room for many link A frames that a slow reader has not taken yet.
LinkOutput &Output() {
  static LinkOutput output(0x4000);
  return output;
}

// A peer that takes nothing more gets nothing more: the block layer's own
// time-outs and retries take over, and the read sees a lost connection.
void WriteFailed() {
  ConsolePrint("TCP write error\n");
  Output().Clear();
}

} // namespace

void LinkTcpListen() {
  if (Listener == INVALID_SOCKET) {
    ListenerFailure failure;
    Listener = LinkListenerOpen(EthPort, failure);
    // Without a bound listener no client can come; the next open tries again.
    if (failure == ListenerFailure::kBind)
      ConsolePrint("Socket error bind\n");
    if (Listener == INVALID_SOCKET)
      return;
  }
  AcceptArmed = true;
}

void LinkTcpCloseClient() {
  Output().Clear();
  if (Client == INVALID_SOCKET)
    return;
  closesocket(Client);
  Client = INVALID_SOCKET;
}

void LinkTcpCloseListener() {
  AcceptArmed = false;
  if (Listener == INVALID_SOCKET)
    return;
  closesocket(Listener);
  Listener = INVALID_SOCKET;
}

std::uint32_t LinkTcpRead(std::uint8_t *buffer, std::uint32_t room) {
  if (AcceptArmed) {
    if (Listener == INVALID_SOCKET)
      return 0;
    SOCKET s = LinkAcceptClient(Listener, PeerAddress);
    if (s == INVALID_SOCKET)
      return 0;
    ConsolePrint("Accept\n");
    Client = s;
    AcceptArmed = false;
    ++Accepted;
  }
  if (Client == INVALID_SOCKET || room == 0)
    return 0;
  int got = recv(Client, reinterpret_cast<char *>(buffer), static_cast<int>(room), 0);
  if (got > 0)
    return static_cast<std::uint32_t>(got);
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
    return 0;
  LinkTcpRestart();
  return 0;
}

void LinkTcpWrite(const std::uint8_t *bytes, std::uint32_t count) {
  if (Client == INVALID_SOCKET)
    return;
  if (!Output().Write(Client, bytes, count))
    WriteFailed();
}

bool LinkTcpMayWait() {
  return !AcceptArmed && LinkSocketMayWait(Client);
}

std::uint32_t LinkTcpConnectionNumber() {
  return Accepted;
}

void LinkTcpFlush() {
  if (Client != INVALID_SOCKET && !Output().Flush(Client))
    WriteFailed();
}
