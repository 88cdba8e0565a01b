#include "plclink/online/transports/link_socket.h"

#include "host/kernel/clock.h"

using namespace winsock;

namespace {

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

} // namespace

SOCKET LinkListenerOpen(std::uint16_t port, ListenerFailure &failure) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    failure = ListenerFailure::kSocket;
    return INVALID_SOCKET;
  }
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Listening at once: the port is published when bound, and a client that
  // comes before the first poll waits in the backlog instead of being
  // refused. A listen that fails finds the port taken, as a failed bind does.
  failure = !SetNonBlocking(s) ? ListenerFailure::kNonBlocking
            : bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0 || listen(s, 1) != 0
                ? ListenerFailure::kBind
                : ListenerFailure::kNone;
  if (failure == ListenerFailure::kNone)
    return s;
  closesocket(s);
  return INVALID_SOCKET;
}

SOCKET LinkAcceptClient(SOCKET listener, sockaddr_in &peer) {
  int length = sizeof peer;
  SOCKET s = accept(listener, reinterpret_cast<sockaddr *>(&peer), &length);
  if (s != INVALID_SOCKET && !SetNonBlocking(s)) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool LinkSocketMayWait(SOCKET s) {
  return s != INVALID_SOCKET && !host::ClockIsManual();
}
