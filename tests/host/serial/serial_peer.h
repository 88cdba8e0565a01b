#pragma once
// The far end of a pseudo-terminal COM port, as a device or program on the
// other side of the cable would use it.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace serialtest {

class Peer {
public:
  explicit Peer(int port);
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Writes everything, waiting while the line's buffer is full.
  void Write(const std::vector<std::uint8_t> &bytes);
  // Writes in the background until StopWriting (repeating the pattern).
  void StartWriting(const std::vector<std::uint8_t> &pattern);
  void StopWriting();
  // Reads up to count bytes, giving up after timeoutMs of real time.
  std::vector<std::uint8_t> Read(std::size_t count, int timeoutMs);

private:
  int fd_ = -1;
  std::thread writer_;
  std::atomic<bool> stopWriting_{false};
};

// count bytes of a pattern that shows loss, duplication and reordering.
std::vector<std::uint8_t> Pattern(std::size_t count);

} // namespace serialtest
