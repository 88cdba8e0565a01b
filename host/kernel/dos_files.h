#pragma once
// The operations of the DOS file layer, on DOS paths, with Win32 error
// codes. The Win32 calls and the C run-time calls are thin shells over
// these, so both behave alike (one resolver, one read-only rule, one rename
// rule).

#include <cstdint>
#include <ctime>

#include "host/kernel/dos_attributes.h"
#include "host/kernel/win_types.h"

namespace host::dos {

// Creation rules; the numbers are the Win32 ones.
enum class Disposition : DWORD {
  CreateNew = 1,
  CreateAlways = 2,
  OpenExisting = 3,
  OpenAlways = 4,
  TruncateExisting = 5,
};

struct OpenMode {
  bool read = false;
  bool write = false;
  bool append = false; // every write goes to the end
  Disposition disposition = Disposition::OpenExisting;
  DWORD attributes = 0; // for a file that is created
};

// Opens a file (never a folder) and gives its host descriptor; existed says
// whether the file was there before. A read-only file is refused for
// writing (ERROR_ACCESS_DENIED); CREATE_NEW on an existing file gives
// ERROR_FILE_EXISTS.
DWORD OpenFile(const char *path, const OpenMode &mode, int &descriptor, bool &existed);

// Size, times and attributes of a file or folder.
DWORD GetInfo(const char *path, FileInfo &info);
DWORD SetAttributes(const char *path, DWORD attributes);
// Sets the times of a file (null: leave that time).
DWORD SetTimes(const char *path, const timespec *access, const timespec *write);

// Deletes a file; folders and read-only files are refused.
DWORD RemoveFile(const char *path);
// Renames or moves a file or folder on its drive. An existing target is
// refused (ERROR_ALREADY_EXISTS) and both stay as they were, unless replace
// is set: then a file takes the place of an existing file in one step (a
// folder or a read-only target is refused); a name that differs only in case
// renames the file itself.
DWORD MovePath(const char *from, const char *to, bool replace = false);
DWORD MakeFolder(const char *path);
// Removes an empty folder; the current folder of its drive is refused.
DWORD RemoveFolder(const char *path);

struct DiskSpace {
  std::uint64_t total = 0, free = 0; // bytes
  DWORD clusterSize = 0;             // bytes
};
DWORD GetDiskSpace(int drive, DiskSpace &space); // drive 0 = the current drive

DWORD ErrorFromErrno(int error);
int ErrnoFromError(DWORD error);

} // namespace host::dos
