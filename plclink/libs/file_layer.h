#pragma once
// The soft PLC's file layer over the kernel's Win32 file calls. The kernel's
// own code (boot project, download, file services, browser, symbol table)
// uses it directly; the PLC library entries (sys_file.h) forward to it.
//
// A file handle is the kernel's file handle as a 32-bit value, 0 for no
// file. Paths are DOS paths on the panel's drives; device names ("COM1")
// are not files and are refused.

#include <cstdint>

#include "host/kernel/win_types.h"

// Seconds since 1970 as the PLC's file records hold them.
struct FileTimes {
  std::uint32_t creation;
  std::uint32_t lastAccess;
  std::uint32_t lastWrite;
};

// mode: "a", "r" and "w" anywhere in the text ("rb", "wb" work). "r" opens
// an existing file for reading, "w" creates or empties one for writing,
// "r" with "w" opens an existing file for both, "a" opens or creates for
// writing (with "r" also for reading) and starts at the end. A mode that
// can create the file first creates the missing folders of its path, and
// removes them again when the file cannot be opened.
// 0 for a mode with none of the letters or a failed open.
std::uint32_t FileOpen(const char *path, const char *mode);
// True also for the handles 0 and 0xFFFFFFFF.
bool FileClose(std::uint32_t handle);

// An open file of the layer, closed when the holder goes.
class FileHolder {
public:
  explicit FileHolder(std::uint32_t handle) : handle_(handle) {}
  ~FileHolder() { FileClose(handle_); }
  FileHolder(const FileHolder &) = delete;
  FileHolder &operator=(const FileHolder &) = delete;
  std::uint32_t get() const { return handle_; }

private:
  std::uint32_t handle_;
};
// Bytes moved, 0 on failure.
std::uint32_t FileRead(std::uint32_t handle, void *buffer, std::uint32_t size);
std::uint32_t FileWrite(std::uint32_t handle, const void *buffer, std::uint32_t size);
bool FileDelete(const char *path);
bool FileRename(const char *from, const char *to);
// The file's length, 0 when it cannot be opened.
std::uint32_t FileGetSize(const char *path);
// False when the file cannot be opened; otherwise times is filled.
bool FileGetTime(const char *path, FileTimes *times);
// From the start of the file.
bool FileSetPos(std::uint32_t handle, std::uint32_t position);
// 0xFFFFFFFF on failure.
std::uint32_t FileGetPos(std::uint32_t handle);
// True for the handle 0, an unknown handle, or a position at or past the end.
bool FileEof(std::uint32_t handle);

// Copies source to destination in 1024-byte pieces and returns the bytes
// copied, cut to 16 bits. The destination is opened (emptied) first: when
// the source cannot be opened the destination is left empty and 0 returned.
// The boot load relies on that to clear the symbol file of a project without
// one.
std::uint16_t FileCopy(const char *destination, const char *source);
// Copies the bytes of two open files until a read gives nothing and closes
// both; the bytes written.
std::uint32_t FileCopyAndClose(std::uint32_t destination, std::uint32_t source);
// Copies source to destination, opening the source first, so that a copy
// that cannot read its source leaves the destination as it was. False, and
// nothing touched, when the source cannot be opened or both name the same
// file (opening the destination would empty the source); false also when
// the destination cannot be opened. *copied: the bytes written.
bool FileCopyChecked(const char *destination, const char *source, std::uint32_t *copied);

// The sum of every byte of the file as an unsigned value, wrapping at 32
// bits; 0 when the file cannot be opened. The boot-project files carry it.
std::uint32_t FileByteSum(const char *path);

// A kernel file time (100 ns since 1601) as seconds since 1970, low 32 bits.
std::uint32_t FileTimeToSeconds(FILETIME time);
