/*
 * Resolves a host name to IPv4, connects to the first address found and hands the socket to an
 * FdTransport.
 */
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/plcclient/fd_transport.h"

namespace plcclient {

std::unique_ptr<Transport> TcpConnect(const std::string &host, std::uint16_t port,
                                      std::string &error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = host + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    // The message is made before freeaddrinfo and close, which may change errno.
    error = host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::freeaddrinfo(found);
    if (fd >= 0)
      ::close(fd);
    return nullptr;
  }
  ::freeaddrinfo(found);
  // TCP_NODELAY sends small requests at once instead of holding them back. The socket turns
  // non-blocking only after connect, which could otherwise return before the connection stands.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<FdTransport>(fd);
}

} // namespace plcclient
