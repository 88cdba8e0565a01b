/*
 * Plays the far end of a COM port on the terminal path the host gives for it. The descriptor does
 * not block, so Write and Read move what they can and otherwise poll for 10 ms at a time, which
 * lets them notice a stop request or a deadline. After StopWriting, Write sends nothing until
 * StartWriting lowers the flag again.
 */
#include "serial_peer.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/kernel/serial_ports.h"

namespace serialtest {

Peer::Peer(int port) {
  std::string path = host::SerialPeerPath(port);
  if (!path.empty())
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

Peer::~Peer() {
  // The background thread uses the descriptor, so it must end before the close.
  StopWriting();
  if (fd_ >= 0)
    close(fd_);
}

void Peer::Write(const std::vector<std::uint8_t> &bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !stopWriting_) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

void Peer::StartWriting(const std::vector<std::uint8_t> &pattern) {
  stopWriting_ = false;
  // The pattern is copied into the thread, which outlives the caller's argument.
  writer_ = std::thread([this, pattern] {
    while (!stopWriting_)
      Write(pattern);
  });
}

void Peer::StopWriting() {
  stopWriting_ = true;
  if (writer_.joinable())
    writer_.join();
}

std::vector<std::uint8_t> Peer::Read(std::size_t count, int timeoutMs) {
  std::vector<std::uint8_t> out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count && std::chrono::steady_clock::now() < end) {
    std::uint8_t buffer[4096];
    ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n > 0) {
      out.insert(out.end(), buffer, buffer + n);
      continue;
    }
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return out;
}

std::vector<std::uint8_t> Pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // The product alone repeats every 256 bytes; the quotient shifts it by one every 251. So byte 0
  // is 0, but byte 256 is (1792 + 1) & 0xFF = 1, and a slip of 256 bytes shows.
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

} // namespace serialtest
