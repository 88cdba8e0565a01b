#pragma once
// The table behind the sockets interface's tokens. A token names one host
// socket; programs never see the descriptor. A call looks the token up and
// holds the socket for its duration, so a socket closed by another thread
// keeps its descriptor until that call is over and the number cannot be
// reused under it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace host::net {

class Socket {
public:
  Socket(int fd, int type) : fd_(fd), type_(type) {}
  ~Socket();
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  int Fd() const { return fd_; }
  int Type() const { return type_; } // SOCK_STREAM or SOCK_DGRAM (same in both interfaces)

  std::atomic<bool> nonBlocking{false};
  std::atomic<bool> sendShutDown{false}; // shutdown(SD_SEND or SD_BOTH) was called
  std::atomic<bool> closed{false};       // closesocket ran while a call held the socket
  // The device address (network order) a bind asked for and got as its host
  // address; 0 when the bind took the address as given.
  std::atomic<std::uint32_t> panelAddress{0};

private:
  int fd_;
  int type_;
};

// Adds a socket; returns its token (never 0, never all bits set), or 0 when
// the table is full.
std::uint32_t SocketInsert(std::shared_ptr<Socket> socket);

// The socket behind a token, or null.
std::shared_ptr<Socket> SocketLookup(std::uint32_t token);

// Removes a token and returns its socket (null for an unknown token).
std::shared_ptr<Socket> SocketRemove(std::uint32_t token);

// Open sockets (leak checks in tests).
std::size_t SocketCount();

} // namespace host::net
