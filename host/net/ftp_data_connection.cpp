// A session's data connection: the port PASV or EPSV listens on, or the
// client's port PORT or EPRT names, opened for one transfer; the waits of a
// transfer, which also read the control connection for ABOR.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/kernel/clock.h"
#include "host/net/ftp_arguments.h"
#include "host/net/ftp_command_line.h"
#include "host/net/ftp_session.h"

namespace host::net::ftp {
namespace {

// What a session keeps of the control input while a transfer runs; beyond
// it the rest waits in the connection until the transfer ends.
constexpr std::size_t kHeldControlInput = 4 * kMaxCommandLine;

// Data never goes to a port below this (RFC 2577): well-known services of
// the client's machine are not the panel's to reach.
constexpr std::uint16_t kLowestActivePort = 1024;

} // namespace

bool Session::Passive(bool extended, const std::string &argument) {
  ForgetDataPort();
  if (extended && Upper(argument) == "ALL") {
    epsvAll_ = true;
    return Reply(200, "EPSV ALL ok."), true;
  }
  if (extended && !argument.empty() && argument != "1")
    return Reply(522, "Network protocol not supported, use (1)"), true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = localAddress_;
  socklen_t size = sizeof address;
  passive_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (passive_ < 0 || ::bind(passive_, reinterpret_cast<sockaddr *>(&address), sizeof address) ||
      ::listen(passive_, 1) ||
      ::getsockname(passive_, reinterpret_cast<sockaddr *>(&address), &size)) {
    ForgetDataPort();
    return Reply(425, "Can't open passive connection."), true;
  }
  const unsigned port = ntohs(address.sin_port);
  if (extended)
    return Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)"), true;
  const std::uint32_t host = ntohl(localAddress_);
  char text[80];
  std::snprintf(text, sizeof text, "Entering Passive Mode (%u,%u,%u,%u,%u,%u).", host >> 24,
                (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF, port >> 8, port & 0xFF);
  return Reply(227, text), true;
}

bool Session::Active(bool extended, const std::string &argument) {
  ForgetDataPort();
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  const DataPort parsed =
      extended ? ParseEprt(argument, address, port) : ParsePort(argument, address, port);
  if (parsed == DataPort::Protocol)
    return Reply(522, "Network protocol not supported, use (1)"), true;
  if (parsed == DataPort::Syntax)
    return Reply(501, "Syntax error in parameters or arguments."), true;
  // Data goes back to the client itself, never to a third machine.
  if (address != peerAddress_ || peerAddress_ == 0 || port < kLowestActivePort)
    return Reply(504, "Command not implemented for that parameter."), true;
  activeAddress_ = address;
  activePort_ = port;
  return Reply(200, std::string(extended ? "EPRT" : "PORT") + " command successful."), true;
}

void Session::ForgetDataPort() {
  if (passive_ >= 0)
    ::close(passive_);
  passive_ = -1;
  activePort_ = 0;
}

bool Session::OpenData(const std::string &opening) {
  if (passive_ < 0 && activePort_ == 0) {
    Reply(425, "Use PASV or EPSV first.");
    return false;
  }
  watchControl_ = true;
  aborted_ = false;
  const std::uint64_t deadline = host::ClockNowMs() + settings_.dataMs;
  Waited waited = Waited::Deadline;
  bool opened = false;
  if (AbortWaiting()) // sent right behind the command
    waited = Waited::Control;
  else if (activePort_ != 0)
    opened = ConnectActive(deadline, waited);
  else
    opened = AcceptPassive(deadline, waited);
  // The set-up serves one transfer.
  ForgetDataPort();
  if (opened) {
    Reply(150, opening);
    Log();
    return true;
  }
  watchControl_ = false;
  if (waited == Waited::Control)
    ReplyAborted();
  else if (waited == Waited::Deadline)
    Reply(425, "Can't open data connection.");
  return false;
}

bool Session::AcceptPassive(std::uint64_t deadline, Waited &waited) {
  for (;;) {
    waited = Await(passive_, POLLIN, deadline);
    if (waited != Waited::Ready)
      return false;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(passive_, reinterpret_cast<sockaddr *>(&peer), &size,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Only the client of this session may take its data connection.
    if (peer.sin_addr.s_addr != peerAddress_) {
      ::close(fd);
      continue;
    }
    data_ = fd;
    return true;
  }
}

bool Session::ConnectActive(std::uint64_t deadline, Waited &waited) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // From the address the client reached the panel at.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = localAddress_;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  address.sin_addr.s_addr = activeAddress_;
  address.sin_port = htons(activePort_);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return false;
  }
  waited = Await(fd, POLLOUT, deadline);
  int error = 0;
  socklen_t size = sizeof error;
  if (waited != Waited::Ready || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
      error != 0) {
    if (waited == Waited::Ready)
      waited = Waited::Deadline; // refused: as if it never came
    ::close(fd);
    return false;
  }
  data_ = fd;
  return true;
}

void Session::CloseData() {
  if (data_ >= 0)
    ::close(data_);
  data_ = -1;
}

Waited Session::Await(int fd, short events, std::uint64_t deadline) {
  for (;;) {
    const Waited waited = WaitSocket(fd, events, deadline, stopFd_, watchControl_ ? control_ : -1);
    if (waited != Waited::Control)
      return waited;
    if (AbortAsked())
      return Waited::Control;
  }
}

bool Session::SendData(const char *data, std::size_t size) {
  return SendAll(
      data_, data, size, settings_.dataMs,
      [this](int fd, short events, std::uint64_t deadline) { return Await(fd, events, deadline); });
}

bool Session::AbortAsked() {
  char chunk[1024];
  const ssize_t got = ::recv(control_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    // The client closed its side or the connection failed: the transfer
    // finds out on its own, and the command loop after it.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      watchControl_ = false;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  if (AbortWaiting())
    return true;
  if (buffer_.size() > kHeldControlInput)
    watchControl_ = false;
  return false;
}

bool Session::AbortWaiting() {
  // The first line is the end of an overlong one when the loop was dropping
  // it.
  std::size_t start = discarding_ ? buffer_.find('\n') : 0;
  if (discarding_ && start != std::string::npos)
    ++start;
  for (std::size_t end;
       start != std::string::npos && (end = buffer_.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = buffer_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (SplitCommand(line).verb == "ABOR") {
      buffer_.erase(start, end + 1 - start);
      aborted_ = true;
      return true;
    }
  }
  return false;
}

bool Session::AbortAskedNow() {
  if (!watchControl_)
    return false;
  pollfd control{control_, POLLIN, 0};
  return ::poll(&control, 1, 0) > 0 && AbortAsked();
}

void Session::ReplyAborted() {
  aborted_ = false;
  Reply(426, "Connection closed; transfer aborted.");
  // The transfer's record, then ABOR's own (the command loop logs it).
  Log();
  record_.Transferred = 0;
  Field(record_.Command, "ABOR");
  Reply(226, "ABOR command successful.");
}

bool Session::EndTransfer(bool moved, int failCode, const std::string &failText) {
  CloseData();
  watchControl_ = false;
  if (aborted_)
    ReplyAborted();
  else if (moved)
    Reply(226, "Transfer complete.");
  else
    Reply(failCode, failText);
  return true;
}

} // namespace host::net::ftp
