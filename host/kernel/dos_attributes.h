#pragma once
// What the DOS file layer tells about a file: FAT attributes, size and times.
//
// Read-only comes from the host's write bit (and is enforced by the layer
// itself, so it holds for a root-run host too). Hidden, system and archive
// have no host counterpart; they live in a side table of this process, keyed
// by the file's inode so that renames keep them, and held for the object
// that got them (dos_file_stamp.h): what later gets the inode of a file
// removed behind the layer's back starts without them. A file without an
// entry carries the archive bit, as a freshly written FAT file does. Times
// are UTC.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "host/kernel/win_types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

namespace host::dos {

struct FileInfo {
  std::string name; // the name on disk ("" for a drive root)
  DWORD attributes = 0;
  std::uint64_t size = 0;
  timespec creation{}, access{}, write{};
};

// Describes an existing host object (host path and its status).
FileInfo Describe(const std::string &host, const struct stat64 &status, const std::string &name);
// Describes an open file.
FileInfo DescribeOpen(int descriptor, const struct stat64 &status);

bool IsReadOnly(const struct stat64 &status);

// Sets the attribute bits of a file or folder (FILE_ATTRIBUTE_NORMAL alone
// clears them; the directory bit and unknown bits are ignored).
DWORD ChangeAttributes(const std::string &host, const struct stat64 &status, DWORD attributes);

// The file was written: it gets the archive bit again.
void MarkWritten(const struct stat64 &status);
// The file is gone (or new): its identity carries no attributes any more.
void ForgetAttributes(const struct stat64 &status);

// Win32 file times: 100 ns units since 1601-01-01 UTC.
FILETIME ToFileTime(const timespec &time);
timespec FromFileTime(const FILETIME &time);

} // namespace host::dos
