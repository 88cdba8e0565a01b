#pragma once
// The network variables' test peer (netvar_peer.py) as a child process: one
// command line in, one result line out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

// One loopback address per test process, so that tests running side by side
// never bind the same peer address; the last byte is never 0 or 255.
inline std::string PeerAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(77 + pid / 65024 % 64) + "." + std::to_string(pid / 254 % 256) +
         "." + std::to_string(1 + pid % 254);
}

class NetVarPeer {
public:
  NetVarPeer(const std::string &address, std::uint16_t unitPort) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      return;
    const std::string port = std::to_string(unitPort);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execlp("python3", "python3", NETVAR_PEER, address.c_str(), port.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    ready_ = Line() == "ready";
  }
  ~NetVarPeer() {
    if (to_ >= 0) {
      Send("quit");
      ::close(to_);
    }
    if (from_ >= 0)
      ::close(from_);
    if (pid_ > 0) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  NetVarPeer(const NetVarPeer &) = delete;
  NetVarPeer &operator=(const NetVarPeer &) = delete;

  bool Ready() const { return ready_; }

  std::string Command(const std::string &line, int ms = 20000) {
    Send(line);
    return Line(ms);
  }

  // Waits for the peer's next datagram while `step` moves the unit on.
  template <class Step> std::string Next(Step step, int seconds = 10) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      step();
      std::string line = Command("next 10");
      if (line != "none" || std::chrono::steady_clock::now() > giveUp)
        return line;
    }
  }

  void Send(const std::string &line) {
    const std::string text = line + "\n";
    (void)!::write(to_, text.data(), text.size());
  }
  // The peer's next line; "(no answer)" after ms milliseconds.
  std::string Line(int ms = 20000) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0)
        return "(no answer)";
      char chunk[4096];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0)
        return "(peer ended)";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool ready_ = false;
  std::string buffer_;
};
