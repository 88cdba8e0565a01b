#pragma once
// Bytes waiting to go out on a non-blocking socket. A send may take only part
// of what was asked; the rest waits here and is offered again on every poll,
// so an answer leaves whole however slowly the peer reads.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/net/winsock.h"

class LinkOutput {
public:
  explicit LinkOutput(std::size_t capacity);
  LinkOutput(const LinkOutput &) = delete;
  LinkOutput &operator=(const LinkOutput &) = delete;

  // Queues the bytes behind those still waiting and sends what the socket
  // takes. False when they do not fit (nothing is queued then) or the send
  // failed; WSAGetLastError tells which failure.
  bool Write(winsock::SOCKET s, const std::uint8_t *bytes, std::size_t count);
  // Sends what the socket takes of the waiting bytes. False when the send
  // failed with anything but would-block.
  bool Flush(winsock::SOCKET s);
  std::size_t Waiting() const { return count_; }
  void Clear() { start_ = count_ = 0; }

private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_, start_ = 0, count_ = 0;
};
