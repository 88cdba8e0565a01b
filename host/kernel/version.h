#pragma once
// The kernel's version record. The host reports fixed values: version 1.0,
// build 1000 and the text "Panel host" where Win32 names its service pack.

#include "host/kernel/win_types.h"

#define VER_PLATFORM_WIN32_NT 2u

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using OSVERSIONINFO = OSVERSIONINFOA;
using LPOSVERSIONINFOA = OSVERSIONINFOA *;
static_assert(sizeof(OSVERSIONINFOA) == 148, "the Win32 layout");

extern "C" BOOL GetVersionExA(LPOSVERSIONINFOA info);

inline BOOL GetVersionEx(LPOSVERSIONINFOA info) {
  return GetVersionExA(info);
}
