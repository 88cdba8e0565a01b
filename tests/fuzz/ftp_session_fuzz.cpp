// An FTP session's control connection: the input is what the client sends,
// then it hangs up. "ftp" logs in at the user level, any other name as a
// superuser, on drive C: (tmpfs) where ACCESS.INI is a secret name. No data
// connection ever opens: the client has no address for PORT and EPRT, and
// nobody connects to PASV's port.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "host/net/ftp_session.h"
#include "tests/fuzz/fuzz_drives.h"

namespace {

// Commands of at most this many bytes: their replies fit the send buffer.
constexpr std::size_t kClientBytes = 4096;

int AnyLogin(const char *user, const char *, DWORD, DWORD) {
  return std::strcmp(user, "ftp") == 0 ? kFtpLevelUser : kFtpLevelSuperuser;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  static const host::net::ftp::Settings settings = [] {
    host::net::ftp::Settings s;
    s.serverName = "fuzz";
    s.idleMs = 200;
    s.dataMs = 20;
    s.login = AnyLogin;
    s.secretFiles = {"ACCESS.INI"};
    return s;
  }();
  static int stop[2] = {-1, -1};
  if (stop[0] < 0 && ::pipe(stop) != 0)
    __builtin_trap();
  // The whole input waits in the connection before the session starts,
  // and the replies to it fit into the session's send buffer: no thread of
  // the harness has to feed or drain it.
  if (size > kClientBytes)
    return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
    __builtin_trap();
  const int room = 4 << 20;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
  if (size != 0 && ::send(pair[1], data, size, MSG_NOSIGNAL) != ssize_t(size))
    __builtin_trap();
  ::shutdown(pair[1], SHUT_WR);
  ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
  {
    host::net::ftp::Session session(settings, stop[0], pair[0], 1);
    session.Run();
  }
  ::close(pair[1]);
  return 0;
}
