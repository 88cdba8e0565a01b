/*
 * Waits on non-blocking sockets in short slices and builds complete sends on top of that.
 * SendAll() writes until the kernel takes no more, then leaves the pause to a SendWait; the
 * overload with stopFd passes WaitSocket() as that wait. No state is kept between calls.
 */
#include "host/net/ftp_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "host/kernel/clock.h"

namespace host::net::ftp {

Waited WaitSocket(int fd, short events, std::uint64_t deadlineMs, int stopFd, int controlFd) {
  for (;;) {
    const std::uint64_t now = host::ClockNowMs();
    if (now >= deadlineMs)
      return Waited::Deadline;
    // In manual time the clock moves under the test's hand: look again soon.
    const std::uint64_t left = deadlineMs - now;
    // With 2500 ms left, the slices are 1000, 1000 and about 500, and the clock is read again
    // after each.
    const int slice =
        host::ClockIsManual() ? 10 : static_cast<int>(std::min<std::uint64_t>(left, 1000));
    pollfd polled[3] = {{fd, events, 0}, {stopFd, POLLIN, 0}, {controlFd, POLLIN, 0}};
    const int ready = ::poll(polled, 3, slice);
    if (ready < 0 && errno != EINTR)
      return Waited::Stopped;
    // A stop wins over readiness, and readiness over control input. After EINTR all revents are 0,
    // so the loop starts over.
    if (polled[1].revents)
      return Waited::Stopped;
    if (polled[0].revents)
      return Waited::Ready;
    if (polled[2].revents)
      return Waited::Control;
  }
}

bool SendAll(int fd, const char *data, std::size_t size, std::uint64_t stallMs,
             const SendWait &wait) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
    // Each wait gets a new deadline, so a slow but moving send may last longer than stallMs
    // overall.
    if (wait(fd, POLLOUT, host::ClockNowMs() + stallMs) != Waited::Ready)
      return false;
  }
  return true;
}

bool SendAll(int fd, const char *data, std::size_t size, std::uint64_t stallMs, int stopFd) {
  return SendAll(fd, data, size, stallMs,
                 [stopFd](int socket, short events, std::uint64_t deadline) {
                   return WaitSocket(socket, events, deadline, stopFd);
                 });
}

void MakeNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace host::net::ftp
