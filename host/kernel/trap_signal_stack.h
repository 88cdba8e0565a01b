#pragma once
// Every thread that runs PLC code needs an alternate signal stack: the
// breakpoint trap's handler runs there and builds its frame on the
// interrupted stack. The object gives the calling thread one for its
// lifetime, unless the thread already has one that is large enough.

#include <signal.h>

#include <cstddef>

namespace host {

class PlcSignalStack {
public:
  static constexpr std::size_t kSize = 64u << 10;

  PlcSignalStack();
  ~PlcSignalStack();
  PlcSignalStack(const PlcSignalStack &) = delete;
  PlcSignalStack &operator=(const PlcSignalStack &) = delete;

  // True when the thread has an alternate signal stack now.
  bool ok() const { return ok_; }

private:
  void *memory_ = nullptr;
  stack_t previous_{}; // put back when this object installed its own
  bool ok_ = false;
};

} // namespace host
