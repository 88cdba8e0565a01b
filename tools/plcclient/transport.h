#pragma once
// The byte pipes the client talks through: a TCP connection or a serial line
// (a terminal device or the far end of a pseudo-terminal). Both are
// non-blocking; the caller decides how to wait (pacer.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plcclient {

class Transport {
public:
  virtual ~Transport() = default;
  // Writes every byte (waiting while the pipe is full); false when the peer
  // is gone.
  virtual bool Write(const std::uint8_t *bytes, std::size_t count) = 0;
  // Up to room bytes that have arrived, 0 when none.
  virtual std::size_t Read(std::uint8_t *buffer, std::size_t room) = 0;
  // The peer has closed, or the pipe failed.
  virtual bool Lost() const = 0;
  // The descriptor to wait on, -1 once closed.
  virtual int Fd() const = 0;
  virtual void Close() = 0;
};

// Connects to host:port; null with a reason in error on failure.
std::unique_ptr<Transport> TcpConnect(const std::string &host, std::uint16_t port,
                                      std::string &error);
// Opens a serial line raw, 8N1, at baud.
std::unique_ptr<Transport> SerialOpen(const std::string &path, std::uint32_t baud,
                                      std::string &error);

} // namespace plcclient
