#pragma once
// The one path resolver of the DOS file layer. Every file call of the host
// (Win32 and C run-time alike) turns its DOS path into a host path here.
//
// Drive letters map to host folders through the machine description
// ([Drives], e.g. C=flash). A path may name its drive ("C:\HMI.INI",
// "C:HMI.INI") or use the current drive; it is absolute ("\DATA") or taken
// from the drive's current folder ("DATA", ".\DATA"). "\" and "/" both
// separate; "." and ".." are applied to the text; each name is matched
// without case against the host folder (an exact match wins, else the first
// in sorted order). A path never leaves its drive: ".." above the root and
// symbolic links that lead out are refused, and since every path is read as
// a DOS path, a host path such as "/etc/passwd" only names "\etc\passwd" on
// the drive.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/kernel/win_types.h"

namespace host::dos {

// The longest path text the panel's calls take, terminator included.
constexpr std::size_t kMaxPath = 260;

struct HostPath {
  int drive = 0;                  // 1 = A:
  std::string host;               // host path, symbolic links resolved
  std::vector<std::string> names; // the names below the drive root (as on disk where they exist)
  std::string given;              // the last name as the path wrote it
  bool exists = false;
  struct stat64 status {}; // of the object, when it exists

  bool IsRoot() const { return names.empty(); }
  bool IsFolder() const { return exists && S_ISDIR(status.st_mode); }
  // The canonical DOS text: "C:\", "C:\DATA\FILE.TXT".
  std::string Dos() const;
};

// Resolves a DOS path. Every name but the last must be an existing folder;
// the last may be missing (out.exists tells). Errors: ERROR_INVALID_PARAMETER
// (null), ERROR_PATH_NOT_FOUND (empty text, unmapped drive, missing folder),
// ERROR_INVALID_NAME (wildcards, characters FAT forbids, network names),
// ERROR_FILENAME_EXCED_RANGE (too long), ERROR_ACCESS_DENIED (leaves the
// drive).
DWORD Resolve(const char *path, HostPath &out);

// Splits a search pattern ("C:\DATA\*.TXT", "*.*") into its folder, which
// must exist, and the name pattern of its last part.
DWORD ResolvePattern(const char *pattern, HostPath &folder, std::string &mask);

// Follows a symbolic link found inside a drive: on return host is the
// target and status its status. ERROR_ACCESS_DENIED when the link dangles or
// leads out of the drive. Plain entries are only given their status.
DWORD Follow(int drive, std::string &host, struct stat64 &status);

// True when a host directory entry can be named by a DOS path.
bool IsDosName(const std::string &name);

// The current drive (1 = A:), 0 when no drive is mapped.
int CurrentDrive();
// Makes a mapped drive current; false for an unmapped one.
bool SelectDrive(int drive);
// Makes an existing folder the current folder of its drive and its drive
// the current drive.
DWORD ChangeFolder(const char *path);
// The current folder of a drive (0 = the current drive) as DOS text.
DWORD CurrentFolder(int drive, std::string &dos);
// True when the folder is, or holds, the current folder of its drive.
bool HoldsCurrentFolder(const HostPath &folder);
// The host folder of a mapped drive ("" when the drive is not mapped).
std::string DriveRoot(int drive);

} // namespace host::dos
