/*
 * Moves bytes over a descriptor: Write waits until everything is out, while Read takes what is
 * there. An error or end of file sets lost_, which is never reset.
 */
#include "tools/plcclient/fd_transport.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace plcclient {

bool FdTransport::Write(const std::uint8_t *bytes, std::size_t count) {
  while (count > 0 && fd_ >= 0) {
    ssize_t n = ::write(fd_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Waits at most 100 ms for room, then tries again, so Write has no overall time limit.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      lost_ = true;
      return false;
    }
  }
  return count == 0;
}

std::size_t FdTransport::Read(std::uint8_t *buffer, std::size_t room) {
  if (fd_ < 0 || room == 0)
    return 0;
  ssize_t n = ::read(fd_, buffer, room);
  if (n > 0)
    return static_cast<std::size_t>(n);
  if (n == 0 || (errno != EAGAIN && errno != EINTR))
    lost_ = true;
  return 0;
}

void FdTransport::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

} // namespace plcclient
