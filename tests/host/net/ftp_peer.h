#pragma once
// The tests' own FTP client for what curl and ftplib will not do: commands
// out of order, cut lines and data connections, foreign addresses. Written
// from RFC 959 and RFC 2428 with plain POSIX sockets; it shares nothing with
// the server. Also the runner for the real peers (curl, python3 ftplib).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace ftp_peer {

// A loopback port that was free a moment ago (for a fixed [PortMap] entry).
inline unsigned FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A blocking TCP connection to 127.0.0.1:port, from the given local address
// ("" = any); -1 when it fails.
inline int Connect(std::uint16_t port, const char *from = "", const char *to = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  timeval wait{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (*from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr(from);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = ::inet_addr(to);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes (or 20 s pass without a byte).
inline std::string ReadAll(int fd) {
  std::string text;
  char chunk[65536];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
    text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

// Resets a connection instead of closing it in order.
inline void Reset(int fd) {
  linger cut{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
  ::close(fd);
}

class Client {
public:
  explicit Client(std::uint16_t port, const char *to = "127.0.0.1")
      : port_(port), fd_(Connect(port, "", to)) {}
  ~Client() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  bool Connected() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  void SendRaw(const std::string &bytes) {
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // One reply: its last line ("" when the connection ended first).
  std::string Reply() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        // "123-" opens a multi-line reply that ends with "123 ".
        if (line.size() >= 4 && line[3] == '-') {
          open_ = line.substr(0, 3);
          continue;
        }
        if (!open_.empty() && line.compare(0, 4, open_ + " ") != 0)
          continue;
        open_.clear();
        return line;
      }
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0)
        return "";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  std::string Command(const std::string &line) {
    SendRaw(line + "\r\n");
    return Reply();
  }
  // The greeting, then USER and PASS; the last reply.
  std::string Login(const std::string &user, const std::string &password) {
    Reply();
    Command("USER " + user);
    return Command("PASS " + password);
  }
  // EPSV, then a data connection to the port it names; -1 when refused.
  int Passive(const char *from = "") {
    const std::string reply = Command("EPSV");
    const std::size_t bars = reply.find("(|||");
    if (reply.compare(0, 3, "229") != 0 || bars == std::string::npos)
      return -1;
    return Connect(static_cast<std::uint16_t>(std::atoi(reply.c_str() + bars + 4)), from);
  }
  // Whether the server closes the control connection (what it still sends
  // is read and dropped).
  bool Closed() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0)
        return false;
      char chunk[512];
      if (::recv(fd_, chunk, sizeof chunk, 0) <= 0)
        return true;
    }
  }

private:
  std::uint16_t port_;
  int fd_;
  std::string buffer_, open_;
};

// size bytes of every value, the same for the same seed.
inline std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char &c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// Runs a shell command; its standard output, and its exit status in status.
inline std::string Run(const std::string &command, int *status = nullptr) {
  std::string text;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    text.append(chunk, got);
  const int result = ::pclose(pipe);
  if (status)
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return text;
}

} // namespace ftp_peer
