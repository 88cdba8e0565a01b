#include "host/kernel/process.h"

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

#include "host/kernel/ticks.h"

extern "C" void EtsCustomExitProcess(DWORD exitCode) __attribute__((weak));

namespace host {

void ResetProcessor() {
  _exit(kResetExitStatus);
}

} // namespace host

extern "C" {

void ExitProcess(UINT exitCode) {
  // The first caller carries the exit through. Called again on its thread
  // (from an exit callback or the hook) the process ends at once instead of
  // starting over; other threads wait for the end the first caller brings.
  static std::atomic<bool> exiting{false};
  static std::atomic<pthread_t> exitingThread{};
  if (exiting.exchange(true)) {
    if (pthread_equal(exitingThread.load(), pthread_self()))
      EtsExitProcess(exitCode);
    for (;;)
      pause();
  }
  exitingThread = pthread_self();
  if (EtsCustomExitProcess)
    EtsCustomExitProcess(exitCode);
  else
    host::RunExitCallbacks(exitCode);
  EtsExitProcess(exitCode);
}

// Other threads may still run, so the process ends without running static
// destructors under them; the C streams are flushed so that nothing printed
// is lost.
void EtsExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

void EtsReset(void) {
  host::ResetProcessor();
}

} // extern "C"
