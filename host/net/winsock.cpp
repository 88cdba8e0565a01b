// The sockets interface over the host's sockets. This file is the one place
// where both interfaces meet: the host's headers come first and the host
// values that differ from Winsock's are captured before winsock.h replaces
// the macros.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace posix {
// These constants hold the host's numbers as values, so they keep them once winsock.h gives the
// same macro names other meanings. Code below that needs a host option name has to use posix::,
// because the plain macro is Winsock's there.
constexpr int kSolSocket = SOL_SOCKET;
constexpr int kDebug = SO_DEBUG;
constexpr int kAcceptConn = SO_ACCEPTCONN;
constexpr int kReuseAddr = SO_REUSEADDR;
constexpr int kKeepAlive = SO_KEEPALIVE;
constexpr int kDontRoute = SO_DONTROUTE;
constexpr int kBroadcast = SO_BROADCAST;
// One host option serves two Winsock ones: SO_LINGER passes the structure through, and
// SO_DONTLINGER reads or writes its on/off field with the sense turned round.
constexpr int kLinger = SO_LINGER;
constexpr int kOobInline = SO_OOBINLINE;
constexpr int kSndBuf = SO_SNDBUF;
constexpr int kRcvBuf = SO_RCVBUF;
constexpr int kSndLowat = SO_SNDLOWAT;
constexpr int kRcvLowat = SO_RCVLOWAT;
constexpr int kSndTimeo = SO_SNDTIMEO;
constexpr int kRcvTimeo = SO_RCVTIMEO;
constexpr int kError = SO_ERROR;
constexpr int kType = SO_TYPE;
constexpr int kTcpNoDelay = TCP_NODELAY;
// Kept as unsigned long because that is the type ioctl takes for its request; ioctlsocket compares
// the caller's command with Winsock's FIONREAD and hands this value to the host.
constexpr unsigned long kFionread = FIONREAD;
using Linger = ::linger;
} // namespace posix

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "host/net/socket_table.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "host/net/wsa_error.h"

namespace winsock {
namespace {

using host::net::Socket;

// Winsock errors share the slot of SetLastError, where WSAGetLastError reads them. Returning
// SOCKET_ERROR lets a caller set the error and leave in one statement.
int Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// Reads errno, so it must run directly after the failed host call, before anything else can
// overwrite it.
int FailErrno() {
  return Fail(host::net::WsaErrorFromErrno(errno));
}

// For the calls that return a token: their failure value is INVALID_SOCKET, so the SOCKET_ERROR
// that Fail returns is dropped.
SOCKET FailSocket(int error) {
  Fail(error);
  return INVALID_SOCKET;
}

// The socket behind a token; sets WSAENOTSOCK when there is none.
std::shared_ptr<Socket> Find(SOCKET s) {
  // The caller's shared pointer keeps the Socket, and so its descriptor, alive for the whole call
  // even when closesocket takes the token out of the table meanwhile. Fetching the descriptor
  // without holding the pointer would risk using a number the host has already given to something
  // else.
  std::shared_ptr<Socket> socket = host::net::SocketLookup(s);
  if (!socket)
    Fail(WSAENOTSOCK);
  return socket;
}

// Both interfaces lay IPv4 addresses out alike (u16 family in host order,
// then port and address in network order); copying the 16 bytes converts.
static_assert(sizeof(::sockaddr_in) == sizeof(sockaddr_in), "address size");

// Where a datagram to the limited broadcast goes: the machine description's
// [Datagrams] Broadcast address (so tests stay on loopback), else the
// broadcast itself.
std::uint32_t BroadcastTarget() {
  // Read on each broadcast send rather than cached. An empty entry and one that is not a dotted
  // IPv4 address both fall back to the limited broadcast.
  const std::string text = host::Machine().Value("Datagrams", "Broadcast");
  ::in_addr target{};
  if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &target) != 1)
    return INADDR_BROADCAST;
  return target.s_addr;
}

// False for a null address or one shorter than 16 bytes. The family is not looked at, so a caller
// that cares must check it, as bind does.
bool ToHost(const sockaddr *from, int length, ::sockaddr_in &to) {
  if (!from || length < static_cast<int>(sizeof(sockaddr_in)))
    return false;
  std::memcpy(&to, from, sizeof to);
  return true;
}

// A null destination means the caller did not ask for the address. Otherwise length must be
// non-null and the buffer hold at least a sockaddr_in: nothing is checked here, so each caller
// tests both before its host call.
void FromHost(const ::sockaddr_in &from, sockaddr *to, int *length) {
  if (!to)
    return;
  std::memcpy(to, &from, sizeof from);
  *length = sizeof(sockaddr_in);
}

// A failure of a blocking call that ran while another thread closed the socket.
int FailClosedOrErrno(const Socket &socket) {
  // The closed flag comes first because the shutdown that closesocket uses to wake a blocked call
  // leaves an errno that says nothing about the close.
  return socket.closed ? Fail(WSAEINTR) : FailErrno();
}

// Host failures of a transfer in Winsock's terms: a time-out on a blocking
// socket is WSAETIMEDOUT, a send after the local shutdown WSAESHUTDOWN.
int FailTransfer(const Socket &socket) {
  // The order of the tests matters: a close by another thread outranks whatever errno the woken
  // call left behind.
  if (socket.closed)
    return Fail(WSAEINTR);
  // The host reports EAGAIN both for an expired SO_SNDTIMEO or SO_RCVTIMEO and for a non-blocking
  // socket that would have to wait; the recorded blocking mode tells the two apart.
  if ((errno == EAGAIN || errno == EWOULDBLOCK) && !socket.nonBlocking)
    return Fail(WSAETIMEDOUT);
  // EPIPE also arises when the peer has gone away, so sendShutDown, set by shutdown, is needed to
  // recognise the local case. Other causes go through the general errno mapping.
  if (errno == EPIPE && socket.sendShutDown)
    return Fail(WSAESHUTDOWN);
  return FailErrno();
}

// Common path of send and sendto; send passes a null address. Returns the number of bytes the host
// took, which on a stream can be less than length.
int Send(SOCKET s, const char *buffer, int length, int flags, const sockaddr *to, int toLength) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  // A null buffer is accepted for a length of 0, since an empty datagram is a valid message.
  if (length < 0 || (length > 0 && !buffer))
    return Fail(WSAEFAULT);
  // Checked before MSG_NOSIGNAL is added, so a caller can pass just these two flags and no
  // host-only one.
  if (flags & ~(MSG_OOB | MSG_DONTROUTE))
    return Fail(WSAEOPNOTSUPP);
  ::sockaddr_in address{};
  bool addressed = to && socket->Type() != SOCK_STREAM; // a stream ignores the address
  if (addressed && !ToHost(to, toLength, address))
    return Fail(WSAEFAULT);
  // The redirection applies to datagram sockets alone; a raw socket's broadcast address goes to
  // the host as given.
  if (addressed && socket->Type() == SOCK_DGRAM && address.sin_addr.s_addr == INADDR_BROADCAST)
    address.sin_addr.s_addr = BroadcastTarget();
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a send on a broken connection into EPIPE; without it the host would raise
    // SIGPIPE, which by default ends the process. A signal that interrupts the call is retried
    // unless the socket has been closed, so the caller sees no interruption it did not cause.
    sent = ::sendto(socket->Fd(), buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                    addressed ? reinterpret_cast<::sockaddr *>(&address) : nullptr,
                    addressed ? sizeof address : 0);
  } while (sent < 0 && errno == EINTR && !socket->closed);
  return sent < 0 ? FailTransfer(*socket) : static_cast<int>(sent);
}

// Common path of recv and recvfrom; recv passes null for both address arguments. It uses recvmsg
// rather than recvfrom because only the message flags tell that a datagram was cut.
int Receive(SOCKET s, char *buffer, int length, int flags, sockaddr *from, int *fromLength) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  if (length < 0 || (length > 0 && !buffer))
    return Fail(WSAEFAULT);
  // The address buffer is checked before receiving: failing afterwards would lose a datagram
  // already taken from the queue.
  if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in))))
    return Fail(WSAEFAULT);
  if (flags & ~(MSG_OOB | MSG_PEEK))
    return Fail(WSAEOPNOTSUPP);
  ::sockaddr_in address{};
  ::iovec part{buffer, static_cast<size_t>(length)};
  ::msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t received;
  do {
    received = ::recvmsg(socket->Fd(), &message, flags);
  } while (received < 0 && errno == EINTR && !socket->closed);
  if (received < 0)
    return FailTransfer(*socket);
  // The shutdown in closesocket makes a blocked receive return 0, which looks like the peer's
  // orderly end of stream. The closed flag separates them, so the caller gets WSAEINTR instead of
  // a false end.
  if (received == 0 && socket->closed)
    return Fail(WSAEINTR);
  // On a connected stream the host leaves the name length at 0, and then the caller's address and
  // length stay as they were.
  if (message.msg_namelen >= sizeof address)
    FromHost(address, from, fromLength);
  // Winsock fills the buffer with the head of a datagram too long for it and
  // reports the loss of the rest.
  if (message.msg_flags & MSG_TRUNC)
    return Fail(WSAEMSGSIZE);
  // A 0 here is the end of a stream or an empty datagram.
  return static_cast<int>(received);
}

// Socket options: Winsock's numbers and value forms mapped to the host's.
enum class Form { Integer, Linger, DontLinger, Milliseconds, ErrorCode, ReadOnly };

// One row of the mapping table. The level and name pairs are kept apart because the same option
// has different numbers on the two sides; form selects the conversion in SetSocketOption and
// GetSocketOption.
struct Option {
  int level, name;         // Winsock
  int hostLevel, hostName; // host
  Form form;
};

// An option without a row is refused with WSAENOPROTOOPT by setsockopt and getsockopt. In each row
// the first pair must use the Winsock macros and the second the captured host values; swapping
// them still compiles.
const Option kOptions[] = {
    {SOL_SOCKET, SO_DEBUG, posix::kSolSocket, posix::kDebug, Form::Integer},
    {SOL_SOCKET, SO_ACCEPTCONN, posix::kSolSocket, posix::kAcceptConn, Form::ReadOnly},
    {SOL_SOCKET, SO_REUSEADDR, posix::kSolSocket, posix::kReuseAddr, Form::Integer},
    {SOL_SOCKET, SO_KEEPALIVE, posix::kSolSocket, posix::kKeepAlive, Form::Integer},
    {SOL_SOCKET, SO_DONTROUTE, posix::kSolSocket, posix::kDontRoute, Form::Integer},
    {SOL_SOCKET, SO_BROADCAST, posix::kSolSocket, posix::kBroadcast, Form::Integer},
    {SOL_SOCKET, SO_LINGER, posix::kSolSocket, posix::kLinger, Form::Linger},
    {SOL_SOCKET, SO_DONTLINGER, posix::kSolSocket, posix::kLinger, Form::DontLinger},
    {SOL_SOCKET, SO_OOBINLINE, posix::kSolSocket, posix::kOobInline, Form::Integer},
    {SOL_SOCKET, SO_SNDBUF, posix::kSolSocket, posix::kSndBuf, Form::Integer},
    {SOL_SOCKET, SO_RCVBUF, posix::kSolSocket, posix::kRcvBuf, Form::Integer},
    {SOL_SOCKET, SO_SNDLOWAT, posix::kSolSocket, posix::kSndLowat, Form::Integer},
    {SOL_SOCKET, SO_RCVLOWAT, posix::kSolSocket, posix::kRcvLowat, Form::Integer},
    {SOL_SOCKET, SO_SNDTIMEO, posix::kSolSocket, posix::kSndTimeo, Form::Milliseconds},
    {SOL_SOCKET, SO_RCVTIMEO, posix::kSolSocket, posix::kRcvTimeo, Form::Milliseconds},
    {SOL_SOCKET, SO_ERROR, posix::kSolSocket, posix::kError, Form::ErrorCode},
    {SOL_SOCKET, SO_TYPE, posix::kSolSocket, posix::kType, Form::ReadOnly},
    {IPPROTO_TCP, TCP_NODELAY, IPPROTO_TCP, posix::kTcpNoDelay, Form::Integer},
};

// Matches level and name together, since option numbers are unique only within a level. Null when
// the table has no such row.
const Option *FindOption(int level, int name) {
  for (const Option &o : kOptions)
    if (o.level == level && o.name == name)
      return &o;
  return nullptr;
}

// An integer option value of 1, 2 or 4 bytes, little-endian as on the panel.
bool ReadInteger(const char *value, int length, std::uint32_t &out) {
  if (!value || length < 1 || length > 4)
    return false;
  // Clearing first matters for short values: a 1-byte option of 1 fills only the lowest byte, and
  // the zeros above it make the number 1.
  out = 0;
  std::memcpy(&out, value, static_cast<size_t>(length));
  return true;
}

// Converts the value to the host's form and applies it. Each case that reaches the host leaves its
// outcome in result, so the errno mapping at the end serves them all; a value that is missing or
// of a wrong size gives WSAEFAULT before the host is called.
int SetSocketOption(const Socket &socket, const Option &o, const char *value, int length) {
  int fd = socket.Fd();
  std::uint32_t number = 0;
  int result;
  switch (o.form) {
  case Form::ReadOnly:
    return Fail(WSAENOPROTOOPT);
  case Form::Linger: {
    if (!value || length < static_cast<int>(sizeof(linger)))
      return Fail(WSAEFAULT);
    linger given;
    std::memcpy(&given, value, sizeof given);
    // Winsock's structure has 16-bit fields and the host's has ints, so the fields are converted
    // one by one rather than copied as bytes.
    posix::Linger host{given.l_onoff != 0, given.l_linger};
    result = ::setsockopt(fd, o.hostLevel, o.hostName, &host, sizeof host);
    break;
  }
  case Form::DontLinger: {
    if (!ReadInteger(value, length, number))
      return Fail(WSAEFAULT);
    // The sense is inverted: a non-zero SO_DONTLINGER switches lingering off, and 0 switches it on
    // with a time of 0.
    posix::Linger host{number == 0, 0};
    result = ::setsockopt(fd, o.hostLevel, o.hostName, &host, sizeof host);
    break;
  }
  case Form::Milliseconds: {
    // The value is in milliseconds and the host wants seconds and microseconds: 1500 becomes 1 s
    // and 500000 us. A value of 0 becomes a zero timeval, which the host takes as no time-out.
    if (!ReadInteger(value, length, number))
      return Fail(WSAEFAULT);
    ::timeval host{static_cast<time_t>(number / 1000),
                   static_cast<suseconds_t>(number % 1000 * 1000)};
    result = ::setsockopt(fd, o.hostLevel, o.hostName, &host, sizeof host);
    break;
  }
  // Integer and ErrorCode options arrive here. The value is widened to a full int because the host
  // expects one even where the caller gave a single byte.
  default: {
    if (!ReadInteger(value, length, number))
      return Fail(WSAEFAULT);
    int host = static_cast<int>(number);
    result = ::setsockopt(fd, o.hostLevel, o.hostName, &host, sizeof host);
    break;
  }
  }
  return result < 0 ? FailErrno() : 0;
}

// Reads the host value and converts it back. Apart from SO_LINGER, which returns its own structure
// from inside the switch, the cases leave a 32-bit number in out, and the length and error checks
// after the switch cover them.
int GetSocketOption(const Socket &socket, const Option &o, char *value, int *length) {
  if (!value || !length)
    return Fail(WSAEFAULT);
  int fd = socket.Fd();
  std::uint32_t out = 0;
  int result;
  switch (o.form) {
  case Form::Linger:
  case Form::DontLinger: {
    posix::Linger host{};
    socklen_t size = sizeof host;
    result = ::getsockopt(fd, o.hostLevel, o.hostName, &host, &size);
    if (o.form == Form::DontLinger) {
      // The reverse of the setter: 1 when the host does not linger. A failed getsockopt is caught
      // after the switch, before out reaches the caller.
      out = host.l_onoff == 0;
      break;
    }
    if (*length < static_cast<int>(sizeof(linger)))
      return Fail(WSAEFAULT);
    if (result < 0)
      return FailErrno();
    linger given{static_cast<u_short>(host.l_onoff != 0), static_cast<u_short>(host.l_linger)};
    std::memcpy(value, &given, sizeof given);
    *length = sizeof given;
    return 0;
  }
  case Form::Milliseconds: {
    ::timeval host{};
    socklen_t size = sizeof host;
    result = ::getsockopt(fd, o.hostLevel, o.hostName, &host, &size);
    // Back to milliseconds, with any fraction dropped: 1 s and 500000 us give 1500.
    out = static_cast<std::uint32_t>(host.tv_sec * 1000 + host.tv_usec / 1000);
    break;
  }
  default: {
    int host = 0;
    socklen_t size = sizeof host;
    result = ::getsockopt(fd, o.hostLevel, o.hostName, &host, &size);
    // SO_ERROR yields a host errno, which has to be translated before a Winsock caller can compare
    // it; 0 means no pending error and stays 0.
    out = static_cast<std::uint32_t>(
        o.form == Form::ErrorCode && host != 0 ? host::net::WsaErrorFromErrno(host) : host);
    break;
  }
  }
  // The result is written as 4 bytes whatever the option, so a shorter buffer is refused although
  // setsockopt accepts 1 or 2 bytes.
  if (*length < static_cast<int>(sizeof out))
    return Fail(WSAEFAULT);
  if (result < 0)
    return FailErrno();
  std::memcpy(value, &out, sizeof out);
  *length = sizeof out;
  return 0;
}

// One entry per distinct socket of the three sets.
struct Watched {
  // Entry i here belongs to entry i of the pollfd array, and KeepReady relies on that. The shared
  // pointer keeps the descriptor open while poll is waiting on it.
  SOCKET token;
  std::shared_ptr<Socket> socket;
};

// Rewrites a set to its ready members and counts them.
int KeepReady(fd_set *set, const std::vector<Watched> &watched, const std::vector<::pollfd> &polled,
              short readyWhen) {
  if (!set)
    return 0;
  // Compacts the array in place. kept never runs ahead of i, so no entry is overwritten before it
  // is read: with tokens 5, 7, 9 and 7 not ready, the set becomes 5, 9 and the count 2.
  u_int kept = 0;
  for (u_int i = 0; i < set->fd_count; ++i) {
    SOCKET token = set->fd_array[i];
    for (std::size_t w = 0; w < watched.size(); ++w)
      if (watched[w].token == token && (polled[w].revents & readyWhen)) {
        set->fd_array[kept++] = token;
        break;
      }
  }
  set->fd_count = kept;
  return static_cast<int>(kept);
}

} // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (!data)
    return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  // Versions compare as major.minor; the low byte is the major number.
  WORD highest = MAKEWORD(1, 1);
  // Swaps the bytes so that a plain comparison orders versions: a request for 2.0 arrives as
  // 0x0002 and becomes 0x0200, which is above 0x0101, so the answer is 1.1. A request for 1.0
  // becomes 0x0100 and is granted as 1.0.
  int requested = (versionRequested & 0xFF) << 8 | versionRequested >> 8;
  data->wVersion = requested >= 0x0101 ? highest : versionRequested;
  data->wHighVersion = highest;
  std::snprintf(data->szDescription, sizeof data->szDescription, "TCP/IP sockets");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  data->iMaxSockets = 4096;
  data->iMaxUdpDg = 65507;
  // The record is filled in even when the version is refused, so the caller can read wHighVersion
  // to learn what is offered.
  return requested >= 0x0100 ? 0 : WSAVERNOTSUPPORTED;
}

int WSACleanup() {
  // WSAStartup keeps no count and acquires nothing, so there is nothing to release; sockets still
  // open stay usable until closesocket.
  return 0;
}

// The error slot is the one GetLastError reads, so a later call that sets the last error replaces
// the Winsock error too.
int WSAGetLastError() {
  return static_cast<int>(GetLastError());
}

void WSASetLastError(int error) {
  SetLastError(static_cast<DWORD>(error));
}

SOCKET socket(int af, int type, int protocol) {
  if (af != AF_INET)
    return FailSocket(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM && type != SOCK_DGRAM && type != SOCK_RAW)
    return FailSocket(WSAESOCKTNOSUPPORT);
  // Close-on-exec keeps the descriptor from being inherited by a program the host process might
  // start.
  int fd = ::socket(PF_INET, type | SOCK_CLOEXEC, protocol);
  if (fd < 0)
    return FailSocket(host::net::WsaErrorFromErrno(errno));
  // The Socket takes ownership of the descriptor before the table is asked for a token. A token of
  // 0 means it was not entered.
  SOCKET token = host::net::SocketInsert(std::make_shared<Socket>(fd, type));
  if (token == 0)
    return FailSocket(WSAEMFILE); // the socket's destructor closed the descriptor
  return token;
}

int bind(SOCKET s, const sockaddr *name, int nameLength) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  ::sockaddr_in address;
  if (!ToHost(name, nameLength, address))
    return Fail(WSAEFAULT);
  if (address.sin_family != AF_INET)
    return Fail(WSAEAFNOSUPPORT);
  // The port is kept in host order as the program asked for it; the port map is looked up and
  // published under this number, not under the one the host binds.
  std::uint16_t panelPort = ntohs(address.sin_port);
  // A device's configured address stands for the host address the machine
  // description gives the device.
  const std::uint32_t panelAddress = address.sin_addr.s_addr;
  // The wildcard address is left alone, so such a socket listens on the host's wildcard. An
  // address that no device has configured also goes to the host unchanged, which then decides
  // whether it can be bound.
  std::uint32_t hostAddress = 0;
  const bool mapped =
      panelAddress != INADDR_ANY && host::net::DeviceHostAddress(panelAddress, hostAddress);
  if (mapped)
    address.sin_addr.s_addr = hostAddress;
  bool remapped = false;
  address.sin_port = htons(host::net::PortMapLookup(panelPort, remapped));
  // A service restarted at once must get its port back although connections
  // of its previous run linger in TIME_WAIT.
  if (socket->Type() == SOCK_STREAM && panelPort != 0) {
    // Must come before the host bind to have an effect. Port 0 is left out because the host picks
    // a free port itself. The result is ignored: bind reports the conflict if the option did not
    // help.
    int on = 1;
    ::setsockopt(socket->Fd(), posix::kSolSocket, posix::kReuseAddr, &on, sizeof on);
  }
  if (::bind(socket->Fd(), reinterpret_cast<::sockaddr *>(&address), sizeof address) < 0)
    return FailErrno();
  // Remembered only once the bind has succeeded, so that getsockname can give back the address the
  // program used; 0 means no translation.
  socket->panelAddress = mapped ? panelAddress : 0;
  if (remapped) {
    ::sockaddr_in bound{};
    socklen_t size = sizeof bound;
    // The port is read back from the host rather than taken from the map, so what is published is
    // the port really bound, even if the map asked for 0 and the host chose one.
    if (::getsockname(socket->Fd(), reinterpret_cast<::sockaddr *>(&bound), &size) == 0)
      host::net::PortMapPublish(socket->Type() == SOCK_STREAM, panelPort, ntohs(bound.sin_port));
  }
  return 0;
}

int getsockname(SOCKET s, sockaddr *name, int *nameLength) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  if (!name || !nameLength || *nameLength < static_cast<int>(sizeof(sockaddr_in)))
    return Fail(WSAEFAULT);
  ::sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(socket->Fd(), reinterpret_cast<::sockaddr *>(&bound), &size) < 0)
    return FailErrno();
  // The program bound its configured device address, so it gets that one back instead of the host
  // address standing for it.
  if (const std::uint32_t panelAddress = socket->panelAddress)
    bound.sin_addr.s_addr = panelAddress;
  FromHost(bound, name, nameLength);
  return 0;
}

int listen(SOCKET s, int backlog) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  // The host would bind an unbound socket to some port; Winsock refuses.
  ::sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(socket->Fd(), reinterpret_cast<::sockaddr *>(&bound), &size) < 0)
    return FailErrno();
  // Port 0 in the host's answer is how an unbound socket shows itself.
  if (bound.sin_port == 0)
    return Fail(WSAEINVAL);
  // A negative backlog is raised to 0 before it reaches the host.
  if (::listen(socket->Fd(), std::max(backlog, 0)) < 0)
    return FailErrno();
  return 0;
}

SOCKET accept(SOCKET s, sockaddr *address, int *addressLength) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return INVALID_SOCKET;
  if (address && (!addressLength || *addressLength < static_cast<int>(sizeof(sockaddr_in))))
    return FailSocket(WSAEFAULT);
  ::sockaddr_in peer{};
  socklen_t size = sizeof peer;
  // Read once, so the host flag given to accept4 and the mode recorded in the new Socket agree
  // even if another thread changes the listener meanwhile.
  bool nonBlocking = socket->nonBlocking;
  int fd;
  do {
    // The host does not pass the listener's non-blocking mode on to the accepted descriptor, so it
    // has to be asked for here.
    fd = ::accept4(socket->Fd(), reinterpret_cast<::sockaddr *>(&peer), &size,
                   SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR && !socket->closed);
  if (fd < 0) {
    FailClosedOrErrno(*socket);
    return INVALID_SOCKET;
  }
  // As in Winsock, the new socket inherits the listener's blocking mode.
  auto accepted = std::make_shared<Socket>(fd, SOCK_STREAM);
  accepted->nonBlocking = nonBlocking;
  // When no token is available the last reference goes with the moved pointer, which closes the
  // new connection.
  SOCKET token = host::net::SocketInsert(std::move(accepted));
  if (token == 0)
    return FailSocket(WSAEMFILE);
  FromHost(peer, address, addressLength);
  return token;
}

int connect(SOCKET s, const sockaddr *name, int nameLength) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  ::sockaddr_in address;
  if (!ToHost(name, nameLength, address))
    return Fail(WSAEFAULT);
  // FailClosedOrErrno lets a connect that was blocked when another thread closed the socket report
  // WSAEINTR.
  if (::connect(socket->Fd(), reinterpret_cast<::sockaddr *>(&address), sizeof address) < 0)
    return FailClosedOrErrno(*socket);
  return 0;
}

int send(SOCKET s, const char *buffer, int length, int flags) {
  return Send(s, buffer, length, flags, nullptr, 0);
}

int sendto(SOCKET s, const char *buffer, int length, int flags, const sockaddr *to, int toLength) {
  return Send(s, buffer, length, flags, to, toLength);
}

int recv(SOCKET s, char *buffer, int length, int flags) {
  return Receive(s, buffer, length, flags, nullptr, nullptr);
}

int recvfrom(SOCKET s, char *buffer, int length, int flags, sockaddr *from, int *fromLength) {
  return Receive(s, buffer, length, flags, from, fromLength);
}

// Turns the three sets into one poll call, waits, then rewrites each set to its ready members. The
// first argument is ignored, because these sets are counted lists of tokens and not bit masks. On
// an error return the sets are left as they were; on a time-out they come back empty with a result
// of 0.
int select(int, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, const timeval *timeout) {
  std::vector<Watched> watched;
  std::vector<::pollfd> polled;
  for (fd_set *set : {readSet, writeSet, exceptSet}) {
    if (!set)
      continue;
    // The count comes from the caller, and going past FD_SETSIZE would read beyond the array.
    if (set->fd_count > FD_SETSIZE)
      return Fail(WSAEINVAL);
    short events = set == readSet ? POLLIN : set == writeSet ? POLLOUT : POLLPRI;
    for (u_int i = 0; i < set->fd_count; ++i) {
      SOCKET token = set->fd_array[i];
      auto same = [token](const Watched &w) { return w.token == token; };
      auto it = std::find_if(watched.begin(), watched.end(), same);
      // A socket in several sets gets one pollfd with the events combined: in the read and write
      // sets it waits for POLLIN and POLLOUT together. An unknown token fails the whole call with
      // WSAENOTSOCK from Find.
      if (it == watched.end()) {
        std::shared_ptr<Socket> socket = Find(token);
        if (!socket)
          return SOCKET_ERROR;
        watched.push_back({token, socket});
        polled.push_back({socket->Fd(), 0, 0});
        it = watched.end() - 1;
      }
      polled[static_cast<std::size_t>(it - watched.begin())].events |= events;
    }
  }
  // Without a socket there is nothing to wait for, so a select with empty sets cannot serve as a
  // sleep; it fails at once.
  if (watched.empty())
    return Fail(WSAEINVAL);
  if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0))
    return Fail(WSAEINVAL);

  // The time-out runs on the host clock: in manual time a select waits until
  // the clock has been moved past it (looking at the sockets meanwhile).
  std::uint64_t deadline = host::kClockNever;
  if (timeout)
    deadline = host::ClockNowMs() + static_cast<std::uint64_t>(timeout->tv_sec) * 1000 +
               (static_cast<std::uint64_t>(timeout->tv_usec) + 999) / 1000;
  int ready;
  for (;;) {
    // A slice of -1 lets poll wait without limit, which is right only when the caller gave no
    // time-out.
    int slice = -1;
    if (timeout) {
      std::uint64_t now = host::ClockNowMs();
      std::uint64_t left = deadline > now ? deadline - now : 0;
      // In manual time the wait is cut into 1 ms polls so that a moved clock is noticed soon;
      // otherwise poll gets all the time left, limited to what an int can hold. A slice of 0 makes
      // a single look without waiting.
      slice = host::ClockIsManual() ? (left > 0 ? 1 : 0)
                                    : static_cast<int>(std::min<std::uint64_t>(left, INT_MAX));
    }
    ready = ::poll(polled.data(), polled.size(), slice);
    // An interrupted poll goes round again, and since the time left is worked out anew from the
    // fixed deadline, interruptions do not lengthen the wait.
    if (ready > 0 || (ready < 0 && errno != EINTR))
      break;
    // Poll can return 0 before the deadline, after a 1 ms slice in manual time or a slice cut at
    // INT_MAX, so the clock decides and not poll's result.
    if (ready == 0 && host::ClockNowMs() >= deadline)
      break;
  }
  if (ready < 0)
    return FailErrno();
  // Winsock counts a closed or failed connection as readable (the next recv
  // tells which), and a failed connect as an exception.
  int count = KeepReady(readSet, watched, polled, POLLIN | POLLHUP | POLLERR) +
              KeepReady(writeSet, watched, polled, POLLOUT) +
              KeepReady(exceptSet, watched, polled, POLLPRI | POLLERR);
  // The sum counts set entries, not sockets: one that is both readable and writable and was asked
  // for in both sets counts twice.
  return count;
}

int ioctlsocket(SOCKET s, long command, u_long *argument) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  if (!argument)
    return Fail(WSAEFAULT);
  if (command == FIONBIO) {
    // The other status flags are read and written back, so only the non-blocking bit changes.
    int flags = ::fcntl(socket->Fd(), F_GETFL);
    bool nonBlocking = *argument != 0;
    flags = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (::fcntl(socket->Fd(), F_SETFL, flags) < 0)
      return FailErrno();
    // Recorded only after the host accepted the change. accept and FailTransfer rely on this copy,
    // so the mode must not be changed on the descriptor without updating it.
    socket->nonBlocking = nonBlocking;
    return 0;
  }
  if (command == FIONREAD) {
    int waiting = 0;
    if (::ioctl(socket->Fd(), posix::kFionread, &waiting) < 0)
      return FailErrno();
    *argument = static_cast<u_long>(waiting);
    return 0;
  }
  return Fail(WSAEINVAL);
}

int setsockopt(SOCKET s, int level, int name, const char *value, int length) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  const Option *o = FindOption(level, name);
  return o ? SetSocketOption(*socket, *o, value, length) : Fail(WSAENOPROTOOPT);
}

int getsockopt(SOCKET s, int level, int name, char *value, int *length) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  const Option *o = FindOption(level, name);
  return o ? GetSocketOption(*socket, *o, value, length) : Fail(WSAENOPROTOOPT);
}

int shutdown(SOCKET s, int how) {
  std::shared_ptr<Socket> socket = Find(s);
  if (!socket)
    return SOCKET_ERROR;
  // Indexed by Winsock's SD_ values 0 to 2, which is why the range check has to come before the
  // lookup.
  static const int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
  if (how < SD_RECEIVE || how > SD_BOTH)
    return Fail(WSAEINVAL);
  if (::shutdown(socket->Fd(), kHow[how]) < 0)
    return FailErrno();
  // Set for SD_SEND and SD_BOTH; from then on a send that fails with EPIPE is reported as
  // WSAESHUTDOWN.
  if (how != SD_RECEIVE)
    socket->sendShutDown = true;
  return 0;
}

int closesocket(SOCKET s) {
  // Taking the token out of the table first means no new call can find the socket, and a second
  // closesocket gets WSAENOTSOCK.
  std::shared_ptr<Socket> socket = host::net::SocketRemove(s);
  if (!socket)
    return Fail(WSAENOTSOCK);
  // A call blocked on the socket in another thread holds it; wake that call,
  // which then reports WSAEINTR. The descriptor closes with the last holder.
  if (socket.use_count() > 1) {
    // The flag must be set before the shutdown: the woken thread looks at it at once to choose
    // between WSAEINTR and an ordinary result.
    socket->closed = true;
    ::shutdown(socket->Fd(), SHUT_RDWR);
  }
  return 0;
}

int gethostname(char *name, int length) {
  if (!name || length <= 0)
    return Fail(WSAEFAULT);
  // Whatever the host's reason, the caller sees WSAEFAULT; the usual one is a buffer too short for
  // the name.
  if (::gethostname(name, static_cast<size_t>(length)) < 0)
    return Fail(WSAEFAULT);
  return 0;
}

hostent *gethostbyname(const char *name) {
  // Owns all that the returned hostent points to. There is one per thread, so an answer stays
  // valid until the same thread calls gethostbyname again, and the caller must not free it.
  struct Result {
    hostent entry;
    std::string name;
    std::vector<std::uint32_t> addresses;
    std::vector<char *> addressList;
    char *aliasList[1];
  };
  thread_local Result result;

  char local[256];
  if (!name) {
    if (::gethostname(local, sizeof local) < 0)
      return nullptr;
    // The host may leave a name that was cut to the buffer's length without its terminator.
    local[sizeof local - 1] = '\0';
    name = local;
  }
  ::addrinfo hints{};
  hints.ai_family = AF_INET;
  // Asking for one socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  ::addrinfo *found = nullptr;
  int status = ::getaddrinfo(name, nullptr, &hints, &found);
  if (status != 0) {
    // Only a temporary resolver failure invites a retry; all other causes are reported as host not
    // found.
    Fail(status == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND);
    return nullptr;
  }
  // The canonical name belongs to the resolver's list, so it is copied before that list is freed.
  result.name = found->ai_canonname ? found->ai_canonname : name;
  result.addresses.clear();
  for (::addrinfo *a = found; a; a = a->ai_next) {
    std::uint32_t address = reinterpret_cast<::sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
    if (std::find(result.addresses.begin(), result.addresses.end(), address) ==
        result.addresses.end())
      result.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  // The pointers are collected only after the address vector is complete, since adding to it could
  // move its elements and leave earlier pointers dangling. The list ends with a null, as hostent
  // readers expect.
  result.addressList.clear();
  for (std::uint32_t &address : result.addresses)
    result.addressList.push_back(reinterpret_cast<char *>(&address));
  result.addressList.push_back(nullptr);
  result.aliasList[0] = nullptr;
  result.entry.h_name = result.name.data();
  result.entry.h_aliases = result.aliasList;
  result.entry.h_addrtype = AF_INET;
  result.entry.h_length = 4;
  result.entry.h_addr_list = result.addressList.data();
  return &result.entry;
}

u_long inet_addr(const char *text) {
  return text ? ::inet_addr(text) : INADDR_NONE;
}

char *inet_ntoa(in_addr address) {
  thread_local char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.S_un_b.s_b1, address.S_un_b.s_b2,
                address.S_un_b.s_b3, address.S_un_b.s_b4);
  return text;
}

} // namespace winsock
