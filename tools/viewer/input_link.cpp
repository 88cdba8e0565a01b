/*
 * Sends fixed-size input records over a Unix stream socket that is opened on first need. A failed
 * send closes the socket, and that is what makes the next Connect open a new one.
 */
#include "tools/viewer/input_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace viewer {

InputLink::~InputLink() {
  Close();
}

void InputLink::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

bool InputLink::Connect() {
  // An open descriptor counts as connected; a peer that has gone shows up only when a send fails.
  if (fd_ >= 0)
    return true;
  sockaddr_un address;
  if (!host::gui::ViewerSocketAddress(path_, &address))
    return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool InputLink::Send(const host::gui::ViewerInputRecord &record) {
  std::uint8_t raw[host::gui::kViewerRecordSize];
  host::gui::EncodeViewerRecord(record, raw);
  // A panel that started again listens on a new socket: one more try on a
  // fresh connection.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Connect())
      return false;
    std::size_t sent = 0;
    while (sent < sizeof raw) {
      // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the process.
      ssize_t n = send(fd_, raw + sent, sizeof raw - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      sent += static_cast<std::size_t>(n);
    }
    if (sent == sizeof raw)
      return true;
    // Part of the record may be out already. The new stream starts again at byte 0, so records
    // stay aligned.
    Close();
  }
  return false;
}

} // namespace viewer
