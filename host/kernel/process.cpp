#include "host/kernel/process.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "host/kernel/kernel_core_stand_in.h"

extern "C" void EtsCustomExitProcess(DWORD exitCode) __attribute__((weak));

namespace host {

void ResetProcessor() {
  _exit(kResetExitStatus);
}

} // namespace host

extern "C" {

void ExitProcess(UINT exitCode) {
  // An exit callback or the hook that calls ExitProcess again ends the
  // process instead of starting the exit over.
  static std::atomic<bool> exiting{false};
  if (exiting.exchange(true))
    EtsExitProcess(exitCode);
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
