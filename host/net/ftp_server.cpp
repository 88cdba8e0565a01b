/*
 * Listens for FTP connections on the host address of each device and runs one thread per session.
 * FtpStartServerEx fills a Running with settings, sockets and a stop event, then starts the
 * acceptor thread, which polls the sockets, turns away what it can't serve and hands the rest to
 * Session objects. FtpStopServer makes the stop event readable; the acceptor leaves its loop and
 * joins the session threads, and only then is Running destroyed. Sessions borrow its settings and
 * stop event, so this order must hold.
 */
#include "host/net/ftp_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/net/ftp_session.h"
#include "host/net/ftp_socket.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"

namespace host::net::ftp {
namespace {

struct SessionThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Owns the sockets and the event, so an early return during a start closes them. The acceptor must
// be joined before destruction: destroying a joinable std::thread ends the process, and the
// threads still use these descriptors.
struct Running {
  Settings settings;
  std::vector<int> listeners;
  int stopFd = -1; // readable once the server stops
  std::thread acceptor;

  ~Running() {
    for (int fd : listeners)
      ::close(fd);
    if (stopFd >= 0)
      ::close(stopFd);
  }
};

struct Server {
  std::mutex lock; // start and stop
  std::unique_ptr<Running> running;
};

Server &TheServer() {
  static Server *server = new Server; // a stop may come from an exit handler
  return *server;
}

Settings Defaults(const FtpServerConfig &config) {
  Settings settings;
  const std::size_t nameLength = strnlen(config.ServerName, sizeof config.ServerName);
  settings.serverName =
      nameLength ? std::string(config.ServerName, nameLength) : std::string("Sample FTP Server");
  if (config.MaxSessions)
    settings.maxSessions = config.MaxSessions;
  // Widened before the multiplication: 5000000 seconds give 5000000000 ms, which 32 bits would not
  // hold.
  if (config.IdleSeconds)
    settings.idleMs = std::uint64_t{config.IdleSeconds} * 1000;
  if (config.DataSeconds)
    settings.dataMs = std::uint64_t{config.DataSeconds} * 1000;
  if (config.MaxLoginFailures)
    settings.maxLoginFailures = config.MaxLoginFailures;
  if (config.LoginSeconds)
    settings.loginMs = std::uint64_t{config.LoginSeconds} * 1000;
  for (const char *const *name = config.SecretFiles; name && *name; ++name)
    settings.secretFiles.emplace_back(*name);
  settings.log = config.LogCallback;
  settings.login = config.LoginCallback;
  return settings;
}

// A listening socket on one host address; -1 when the bind fails.
int Listen(std::uint32_t address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = address;
  bound.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  return ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) == 0 ? ntohs(bound.sin_port)
                                                                             : 0;
}

// Answers a connection the server does not take and closes it.
void Turn(int fd, const char *reply) {
  (void)!::send(fd, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

// Joins only threads whose done flag is set, so the acceptor doesn't wait for a session still
// talking to its client.
void Reap(std::vector<SessionThread> &sessions) {
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = sessions.erase(it);
    } else {
      ++it;
    }
  }
}

void Accept(Running &server) {
  pthread_setname_np(pthread_self(), "FTP server");
  std::vector<SessionThread> sessions;
  DWORD number = 0;
  std::vector<pollfd> polled;
  for (int fd : server.listeners)
    polled.push_back({fd, POLLIN, 0});
  // The stop event stays last: the loop below skips the last entry and back() tests it. It is
  // polled but not read here, so it remains readable for the sessions too.
  polled.push_back({server.stopFd, POLLIN, 0});
  for (;;) {
    // An interrupted poll goes on below; zeroed results keep it from acting on events of the round
    // before.
    for (pollfd &p : polled)
      p.revents = 0;
    if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR)
      break;
    if (polled.back().revents)
      break;
    Reap(sessions);
    for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
      if (!polled[i].revents)
        continue;
      const int fd = ::accept4(polled[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      sockaddr_in local{};
      socklen_t size = sizeof local;
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size);
      if (!DeviceServes(local.sin_addr.s_addr)) {
        Turn(fd, "421 Service not available.\r\n");
        continue;
      }
      // Ended sessions count until Reap has joined them, which is why it runs before the accepts.
      // With a limit of 8 and 8 entries left, the next client is turned away.
      if (sessions.size() >= server.settings.maxSessions) {
        Turn(fd, "421 Too many connections, try again later.\r\n");
        continue;
      }
      // Shared by the thread and its vector entry. It is set after the temporary Session is
      // destroyed, so the control socket is already closed when the thread is reaped.
      auto done = std::make_shared<std::atomic<bool>>(false);
      const DWORD session = ++number;
      sessions.push_back({std::thread([&server, fd, session, done] {
                            pthread_setname_np(pthread_self(), "FTP session");
                            Session(server.settings, server.stopFd, fd, session).Run();
                            done->store(true);
                          }),
                          done});
    }
  }
  for (SessionThread &s : sessions)
    s.thread.join();
}

} // namespace
} // namespace host::net::ftp

using host::net::ftp::Running;
using host::net::ftp::Server;

extern "C" int FtpStartServerEx(const FtpServerConfig *config) {
  if (!config || config->Size != kFtpConfigSize)
    return 0;
  Server &server = host::net::ftp::TheServer();
  std::lock_guard<std::mutex> guard(server.lock);
  if (server.running)
    return 0;
  auto running = std::make_unique<Running>();
  running->settings = host::net::ftp::Defaults(*config);
  const std::uint16_t panelPort = config->Port ? config->Port : 21;
  bool remapped = false;
  std::uint16_t port = host::net::PortMapLookup(panelPort, remapped);
  // One port for every device: the first bind decides it when the map asks
  // for any free port.
  for (std::uint32_t address : host::net::DeviceHostAddresses()) {
    // If port is 0 the system picks one, say 49160; BoundPort reads it back and the next address
    // must bind 49160 too. One failure gives up the whole start.
    const int fd = host::net::ftp::Listen(address, port);
    if (fd < 0)
      return 0;
    running->listeners.push_back(fd);
    port = host::net::ftp::BoundPort(fd);
  }
  if (running->listeners.empty())
    return 0;
  if (remapped)
    host::net::PortMapPublish(true, panelPort, port);
  running->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (running->stopFd < 0)
    return 0;
  // The lambda refers to the heap object, which stays put when the unique_ptr is moved below.
  Running &r = *running;
  r.acceptor = std::thread([&r] { host::net::ftp::Accept(r); });
  server.running = std::move(running);
  return 1;
}

// Must not be called from the login or log callback: those run on session threads, which the
// acceptor joins while this call waits for it.
extern "C" void FtpStopServer(void) {
  Server &server = host::net::ftp::TheServer();
  std::lock_guard<std::mutex> guard(server.lock);
  if (!server.running)
    return;
  const std::uint64_t one = 1;
  (void)!::write(server.running->stopFd, &one, sizeof one);
  server.running->acceptor.join();
  server.running.reset();
}
