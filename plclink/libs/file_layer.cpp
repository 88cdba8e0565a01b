/*
 * Offers file access by 32-bit handle on top of the Win32 calls. FileOpen turns the mode letters
 * into access and creation rules, makes missing folders where the file may be created, and lets
 * NewFolders remove them if the open fails. Reads, writes and position calls pass the handle on to
 * the kernel. Both path-based copies open their files through FileOpen and hand them to
 * FileCopyAndClose, which takes over both handles. The size, time and byte-sum queries open and
 * close the file themselves.
 */
#include "plclink/libs/file_layer.h"

#include <cstring>
#include <string>

#include "host/kernel/dos_path.h"
#include "host/kernel/win32_files.h"
#include "plclink/libs/dir_layer.h"

namespace {

// The value is widened with zeros, so on a 64-bit build 0xFFFFFFFF does not become
// INVALID_HANDLE_VALUE again. FileClose therefore tests the 32-bit value itself.
HANDLE AsHandle(std::uint32_t value) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

std::uint32_t AsValue(HANDLE handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

struct OpenRequest {
  DWORD access = 0;
  DWORD disposition = 0;
  bool append = false;
};

// "a" and "w" may create the file; "r" alone or with "w" needs it.
bool ParseMode(const char *mode, OpenRequest &request) {
  if (!mode)
    return false;
  const bool a = std::strchr(mode, 'a'), r = std::strchr(mode, 'r'), w = std::strchr(mode, 'w');
  if (!a && !r && !w)
    return false;
  // The letters add up: "ra" asks for reading and writing, opens or creates the file and starts at
  // its end, while "rb" reads a file that must exist.
  if (r)
    request.access |= GENERIC_READ;
  if (w || a)
    request.access |= GENERIC_WRITE;
  // The creation rules of the letters OR'ed together would give no valid
  // rule for "a" with another letter; such a mode opens or creates.
  request.disposition = a ? OPEN_ALWAYS : (r ? OPEN_EXISTING : CREATE_ALWAYS);
  request.append = a;
  return true;
}

// Opens a file (never a device) with the kernel's call.
HANDLE OpenKernelFile(const char *path, DWORD access, DWORD share, DWORD disposition) {
  std::string device;
  if (!path || host::IsDeviceName(path, device))
    return INVALID_HANDLE_VALUE;
  return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates the folders of a file's path on the file's own drive.
bool CreateFolders(const char *path, NewFolders &folders) {
  // The drive is skipped so that only separators after it count: "C:a.txt" has none and needs no
  // folders.
  const char *rest = path[0] && path[1] == ':' ? path + 2 : path;
  const char *last = nullptr;
  for (const char *p = rest; *p; ++p)
    if (*p == '\\' || *p == '/')
      last = p;
  if (!last)
    return true;
  // The last separator stays in the text: "C:\A\B.txt" gives "C:\A\", and "\B.txt" gives "\"
  // rather than an empty text. DirCreate skips a trailing separator.
  std::string folder(path, static_cast<std::size_t>(last + 1 - path));
  return folders.Create(folder.c_str());
}

// True when both paths name the same existing file.
bool SameFile(const char *a, const char *b) {
  // Comparing device and inode also catches two spellings of one path. A destination that does not
  // exist yet cannot be the source, so both must exist.
  host::dos::HostPath first, second;
  return host::dos::Resolve(a, first) == ERROR_SUCCESS &&
         host::dos::Resolve(b, second) == ERROR_SUCCESS && first.exists && second.exists &&
         first.status.st_dev == second.status.st_dev && first.status.st_ino == second.status.st_ino;
}

// Opens an existing file for reading.
bool OpenForReading(const char *path, DWORD share, HANDLE &handle) {
  handle = OpenKernelFile(path, GENERIC_READ, share, OPEN_EXISTING);
  return handle != INVALID_HANDLE_VALUE;
}

} // namespace

std::uint32_t FileOpen(const char *path, const char *mode) {
  OpenRequest request;
  if (!path || !ParseMode(mode, request))
    return 0;
  // A name refused part of the way, or a file that cannot come, leaves no
  // folder behind.
  NewFolders folders;
  // A mode that needs an existing file makes no folders, since a missing folder already means a
  // missing file.
  if (request.disposition != OPEN_EXISTING && !CreateFolders(path, folders))
    return 0;
  HANDLE file = OpenKernelFile(path, request.access, FILE_SHARE_READ, request.disposition);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  // Until this call, each return lets the destructor of folders remove what was created.
  folders.Keep();
  // The position moves to the end once, at opening. A later FileSetPos can move it, and writes
  // then land there.
  if (request.append)
    SetFilePointer(file, 0, nullptr, FILE_END);
  return AsValue(file);
}

bool FileClose(std::uint32_t handle) {
  // Closing no file counts as success, so a FileHolder may hold the 0 of a failed open.
  if (handle == 0 || handle == 0xFFFFFFFFu)
    return true;
  // Only files and devices: a stray value must not close an event or thread.
  if (!host::HandleLookupAs<host::StreamObject>(AsHandle(handle)))
    return false;
  return CloseHandle(AsHandle(handle));
}

std::uint32_t FileRead(std::uint32_t handle, void *buffer, std::uint32_t size) {
  DWORD done = 0;
  // End of file and a failed read both give 0, which is what ends the loop in FileCopyAndClose.
  return ReadFile(AsHandle(handle), buffer, size, &done, nullptr) ? done : 0;
}

std::uint32_t FileWrite(std::uint32_t handle, const void *buffer, std::uint32_t size) {
  DWORD done = 0;
  return WriteFile(AsHandle(handle), buffer, size, &done, nullptr) ? done : 0;
}

bool FileDelete(const char *path) {
  return path && DeleteFileA(path);
}

bool FileRename(const char *from, const char *to) {
  return from && to && MoveFileA(from, to);
}

std::uint32_t FileGetSize(const char *path) {
  HANDLE file;
  if (!OpenForReading(path, FILE_SHARE_READ, file))
    return 0;
  DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

bool FileGetTime(const char *path, FileTimes *times) {
  HANDLE file;
  // Share mode 0 asks for the file alone, whereas FileGetSize lets other readers in.
  if (!OpenForReading(path, 0, file))
    return false;
  FILETIME creation{}, access{}, write{};
  GetFileTime(file, &creation, &access, &write);
  CloseHandle(file);
  if (times)
    *times = {FileTimeToSeconds(creation), FileTimeToSeconds(access), FileTimeToSeconds(write)};
  return true;
}

bool FileSetPos(std::uint32_t handle, std::uint32_t position) {
  LONG high = 0; // the position is unsigned
  // 0xFFFFFFFF can be the low half of a valid position, so the last error decides. It is cleared
  // first, or an older error could make a good move look failed.
  SetLastError(ERROR_SUCCESS);
  // Passing the high half makes the kernel take the low half as unsigned. Without it, 0x80000000
  // would count as a negative distance.
  DWORD at = SetFilePointer(AsHandle(handle), static_cast<LONG>(position), &high, FILE_BEGIN);
  return !(at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

std::uint32_t FileGetPos(std::uint32_t handle) {
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  // Moving by 0 from the current position changes nothing and returns where the file stands.
  DWORD at = SetFilePointer(AsHandle(handle), 0, &high, FILE_CURRENT);
  return at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS ? 0xFFFFFFFFu : at;
}

bool FileEof(std::uint32_t handle) {
  if (handle == 0)
    return true;
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD at = SetFilePointer(AsHandle(handle), 0, &high, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
    return true; // nothing more can be read: a reading loop ends
  DWORD sizeHigh = 0;
  DWORD size = GetFileSize(AsHandle(handle), &sizeHigh);
  // Both halves are joined before comparing, so files of 4 GiB and more are judged by their full
  // size.
  const std::uint64_t position = (static_cast<std::uint64_t>(high) << 32) | at;
  return position >= ((static_cast<std::uint64_t>(sizeHigh) << 32) | size);
}

std::uint32_t FileCopyAndClose(std::uint32_t destination, std::uint32_t source) {
  std::uint32_t copied = 0;
  char piece[1024];
  while (std::uint32_t got = FileRead(source, piece, sizeof piece))
    copied += FileWrite(destination, piece, got);
  FileClose(source);
  FileClose(destination);
  return copied;
}

bool FileCopyChecked(const char *destination, const char *source, std::uint32_t *copied) {
  *copied = 0;
  // This test comes before any open, because opening the destination with "w" would empty it.
  if (!destination || !source || SameFile(destination, source))
    return false;
  const std::uint32_t from = FileOpen(source, "r");
  if (!from)
    return false;
  const std::uint32_t to = FileOpen(destination, "w");
  if (!to) {
    // FileCopyAndClose has not taken over the source yet, so it is closed here.
    FileClose(from);
    return false;
  }
  *copied = FileCopyAndClose(to, from);
  return true;
}

std::uint16_t FileCopy(const char *destination, const char *source) {
  std::uint32_t to = FileOpen(destination, "w");
  if (!to)
    return 0;
  std::uint32_t from = FileOpen(source, "r");
  if (!from) {
    FileClose(to);
    return 0;
  }
  // The cut to 16 bits makes 70000 copied bytes return 4464, and 65536 return 0, the same as a
  // failed open.
  return static_cast<std::uint16_t>(FileCopyAndClose(to, from));
}

std::uint32_t FileByteSum(const char *path) {
  const std::uint32_t file = FileOpen(path, "r");
  if (!file)
    return 0;
  std::uint32_t sum = 0;
  std::uint8_t piece[4096];
  std::uint32_t got;
  // A read that fills less than the whole piece ends the loop. A file of 8192 bytes takes three
  // reads: 4096, 4096 and 0.
  do {
    got = FileRead(file, piece, sizeof piece);
    for (std::uint32_t i = 0; i < got; ++i)
      sum += piece[i];
  } while (got == sizeof piece);
  FileClose(file);
  return sum;
}

std::uint32_t FileTimeToSeconds(FILETIME time) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // The subtraction is signed, so times before 1970 turn negative and then wrap: a zero FILETIME
  // gives 1240428288. One second after the start of 1970 is 116444736010000000 ticks and gives 1.
  return static_cast<std::uint32_t>((ticks - 116444736000000000LL) / 10000000LL);
}
