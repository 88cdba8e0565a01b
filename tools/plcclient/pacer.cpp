/*
 * Builds a Pacer on the steady clock, so changes to the wall clock cannot stretch or cut a wait.
 */
#include "tools/plcclient/pacer.h"

#include <chrono>
#include <poll.h>

namespace plcclient {

Pacer RealTimePacer() {
  Pacer p;
  p.now = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  p.waitInput = [](int fd) {
    // A negative fd gives poll no entries, making the call a plain 10 ms sleep.
    pollfd w{fd, POLLIN, 0};
    ::poll(&w, fd >= 0 ? 1 : 0, 10);
  };
  return p;
}

} // namespace plcclient
