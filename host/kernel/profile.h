#pragma once
// The kernel's profile reader: the one reader of INI files for the whole
// system (HMI.INI, SERVICE.INI, RTOS.INI, extVar.INI). Only the reading half
// exists; the system writes INI files with its own writer.
//
// The file is a DOS path (a bare name is looked for in the current folder,
// without case). Sections and keys are matched without case, the first match
// wins; blanks around names and values are dropped, as are quotes around a
// whole value; CR LF and LF line ends are both read; lines starting with ';'
// are comments. What is missing gives the default. Texts are cut to fit the
// buffer (size - 1 characters and the terminator). A null section lists the
// section names, a null key the keys of a section, each name ending in a
// terminator and the list in a second one.

#include "host/kernel/win_types.h"

extern "C" {
// Returns the number of characters stored, terminator not counted.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                               DWORD size, LPCSTR file);
// The value as an integer (decimal, or with 0x, 0o or 0b; a sign is taken;
// reading stops at the first other character); the default when the key is
// missing or empty.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int fallback, LPCSTR file);
}

inline DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                                     DWORD size, LPCSTR file) {
  return GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
}
inline UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int fallback, LPCSTR file) {
  return GetPrivateProfileIntA(section, key, fallback, file);
}
