/*
 * Keeps one error code per thread, ERROR_SUCCESS until first set.
 */
#include "host/kernel/win_types.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError(void) {
  return lastError;
}
extern "C" void SetLastError(DWORD error) {
  lastError = error;
}
