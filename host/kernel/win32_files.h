#pragma once
// The Win32 file calls of the panel kernel, on DOS paths (see dos_path.h).
//
// File and search handles live in the kernel's handle table; CloseHandle
// closes both. ReadFile, WriteFile and FlushFileBuffers work on any
// host::StreamObject, so devices plug in: CreateFile hands the device names
// "COMn", "COMn:" and "\\.\COMn" to the opener registered with
// host::RegisterDeviceOpener (ERROR_FILE_NOT_FOUND while none is).
//
// Share modes and template handles are accepted and not enforced.

#include <functional>
#include <memory>
#include <string>

#include "host/kernel/dos_attributes.h"
#include "host/kernel/stream_object.h"
#include "host/kernel/win_types.h"

#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

struct OVERLAPPED; // asynchronous transfers are not offered: pass null
using LPOVERLAPPED = OVERLAPPED *;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA *;
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "the Win32 layout");

extern "C" {
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
BOOL FlushFileBuffers(HANDLE file);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileTime(HANDLE file, FILETIME *creation, FILETIME *access, FILETIME *write);

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE search);

DWORD GetFileAttributesA(LPCSTR name);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
BOOL DeleteFileA(LPCSTR name);
// Refuses an existing target (ERROR_ALREADY_EXISTS); both files stay.
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// MOVEFILE_REPLACE_EXISTING: an existing file target is replaced in one step.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR name);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR name);
}

// The names without the character-set suffix.
inline HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  return CreateFileA(name, access, share, security, disposition, flagsAndAttributes, templateFile);
}
inline HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  return FindFirstFileA(pattern, data);
}
inline BOOL FindNextFile(HANDLE search, LPWIN32_FIND_DATAA data) {
  return FindNextFileA(search, data);
}
inline DWORD GetFileAttributes(LPCSTR name) {
  return GetFileAttributesA(name);
}
inline BOOL SetFileAttributes(LPCSTR name, DWORD attributes) {
  return SetFileAttributesA(name, attributes);
}
inline BOOL DeleteFile(LPCSTR name) {
  return DeleteFileA(name);
}
inline BOOL MoveFile(LPCSTR from, LPCSTR to) {
  return MoveFileA(from, to);
}
inline BOOL MoveFileEx(LPCSTR from, LPCSTR to, DWORD flags) {
  return MoveFileExA(from, to, flags);
}
inline BOOL CreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES security) {
  return CreateDirectoryA(name, security);
}
inline BOOL RemoveDirectory(LPCSTR name) {
  return RemoveDirectoryA(name);
}
inline DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) {
  return GetCurrentDirectoryA(size, buffer);
}
inline BOOL SetCurrentDirectory(LPCSTR name) {
  return SetCurrentDirectoryA(name);
}

namespace host {

// Opens a device for CreateFile: device is the normalised name ("COM3"),
// access the GENERIC_* bits. Returns the object, or null with error set.
using DeviceOpener = std::function<std::shared_ptr<StreamObject>(const std::string &device,
                                                                 DWORD access, DWORD &error)>;

// Installs the opener of device names (an empty function removes it).
void RegisterDeviceOpener(DeviceOpener opener);

// True when CreateFile takes the name for a device: "COMn", "COMn:" and
// "\\.\COMn" (any case, n from 1 to 255); device gets "COMn".
bool IsDeviceName(const char *name, std::string &device);

} // namespace host
