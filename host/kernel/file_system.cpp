/*
 * Validates mount and select requests without changing any drive; a refusal leaves its reason in
 * the last error.
 */
#include "host/kernel/file_system.h"

#include "host/kernel/dos_path.h"

extern "C" BOOL EtsMountFileSystem(LPCSTR root) {
  if (!root || !root[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char letter = root[0];
  if (letter >= 'a' && letter <= 'z')
    letter = static_cast<char>(letter - 'a' + 'A');
  // Text after the colon is not looked at: "c:\DATA" asks for drive 3, while "CD" is refused.
  bool named = letter >= 'A' && letter <= 'Z' && (root[1] == '\0' || root[1] == ':');
  if (!named || host::dos::DriveRoot(letter - 'A' + 1).empty()) {
    SetLastError(ERROR_INVALID_DRIVE);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL EtsSelectFileSystem(int fileSystem) {
  if (fileSystem != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
