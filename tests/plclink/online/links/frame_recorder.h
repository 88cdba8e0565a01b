#pragma once
// A transport that only keeps what a client writes: a client's frames built
// by its own code, which a test then sends as one stream, cut where it likes.

#include <cstdint>
#include <vector>

#include "tools/plcclient/transport.h"

class FrameRecorder : public plcclient::Transport {
public:
  bool Write(const std::uint8_t *bytes, std::size_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
  }
  std::size_t Read(std::uint8_t *, std::size_t) override { return 0; }
  bool Lost() const override { return false; }
  int Fd() const override { return -1; }
  void Close() override {}

  // What was written since the last Take.
  std::vector<std::uint8_t> Take() {
    std::vector<std::uint8_t> taken;
    taken.swap(bytes_);
    return taken;
  }

private:
  std::vector<std::uint8_t> bytes_;
};
