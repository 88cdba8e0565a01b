/*
 * Declares a Transport that owns its descriptor until Close or the destructor and remembers in
 * lost_ that the connection has failed.
 */
#pragma once
// A transport over one non-blocking descriptor.

#include "tools/plcclient/transport.h"

namespace plcclient {

class FdTransport : public Transport {
public:
  explicit FdTransport(int fd) : fd_(fd) {}
  ~FdTransport() override { Close(); }
  // A copy would close the same descriptor a second time.
  FdTransport(const FdTransport &) = delete;
  FdTransport &operator=(const FdTransport &) = delete;

  bool Write(const std::uint8_t *bytes, std::size_t count) override;
  std::size_t Read(std::uint8_t *buffer, std::size_t room) override;
  bool Lost() const override { return lost_; }
  int Fd() const override { return fd_; }
  void Close() override;

private:
  int fd_;
  bool lost_ = false;
};

} // namespace plcclient
