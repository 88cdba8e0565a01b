/*
 * Answers a version query with fixed values once the caller's stated record size is large enough;
 * a larger size is accepted too.
 */
#include "host/kernel/version.h"

#include <cstring>

extern "C" BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller states the record's size first, as Win32 asks.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 1;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 1000;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // Clears the tail that the short text leaves.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::strcpy(info->szCSDVersion, "Panel host");
  return TRUE;
}
