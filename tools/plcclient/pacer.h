#pragma once
// How the client passes time while it waits for the panel: on the real clock
// for people, or on a clock that a test drives (a test's wait step can move a
// manual clock and poll the link under test in the same thread).

#include <cstdint>
#include <functional>

namespace plcclient {

struct Pacer {
  std::function<std::uint64_t()> now;    // milliseconds, any origin
  std::function<void(int fd)> waitInput; // waits a little for fd to become readable
};

// The real clock; waits up to 10 ms for input.
Pacer RealTimePacer();

} // namespace plcclient
