#pragma once
// Dynamic libraries by DOS file name: LoadLibrary finds the file through the
// DOS file layer (a bare name in the current folder, any case; ".DLL" is
// added to a name without extension) and loads it with the host's dynamic
// loader. Module handles are checked, so a stale one is refused.

#include "host/kernel/win_types.h"

extern "C" {
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
}

inline HMODULE LoadLibrary(LPCSTR name) {
  return LoadLibraryA(name);
}
