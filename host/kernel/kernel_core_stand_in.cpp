/*
 * Counts milliseconds on the steady clock from the first ClockNowMs call and wall time from the
 * system clock's epoch; exit callbacks do nothing, pointer events answer 2.
 */
#include "host/kernel/kernel_core_stand_in.h"

#include <chrono>

namespace host {

std::uint64_t ClockNowMs() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

std::int64_t ClockWallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void RunExitCallbacks(DWORD) {}

int RaisePointerEvent(void *) {
  return 2;
}

} // namespace host
