#pragma once
// The kernel's file-system calls. On the host the drives come from the
// machine description ([Drives]) and exist from the start, so mounting only
// checks that the named drive is mapped, and there is one file system,
// number 0, that every thread uses.

#include "host/kernel/win_types.h"

extern "C" {
// root names a drive: "C:\", "C:" or "C". TRUE when that drive is mapped.
BOOL EtsMountFileSystem(LPCSTR root);
// Selects the file system of the calling thread: TRUE for 0, FALSE otherwise.
BOOL EtsSelectFileSystem(int fileSystem);
}
