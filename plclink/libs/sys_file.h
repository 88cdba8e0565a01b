#pragma once
// The file entries that downloaded PLC programs import by name, with the
// library calling convention (cdecl, narrow arguments read at their width,
// BOOL results in AL).
//
// The program sees its files as tokens that only these entries accept:
// a handle of the kernel's own files, or any other value, is refused as if
// it were closed. Paths and mode texts, with their terminators, and the
// buffers and records the program hands over must lie wholly in PLC memory
// (plc_ranges.h), or the entry gives its failure value and touches nothing.
// FileLibraryReset ends every file and search the program holds, for a
// restart that leaves the old program's state behind.

#include <cstdint>

#include "plclink/libs/plc_types.h"

namespace iec {

// The library's FILETIME record: seconds since 1970, as the file system
// reports them. Packed: PLC records lie at any alignment.
struct __attribute__((packed)) FILETIME {
  std::uint32_t creation;
  std::uint32_t lastAccess;
  std::uint32_t lastWrite;
};
static_assert(sizeof(FILETIME) == 12, "three words, no gaps");

} // namespace iec

extern "C" {
PLC_ENTRY std::uint32_t SysFileOpen(const char *path, const char *mode);
PLC_ENTRY PlcBool SysFileClose(std::uint32_t handle);
PLC_ENTRY std::uint32_t SysFileRead(std::uint32_t handle, void *buffer, std::uint32_t size);
PLC_ENTRY std::uint32_t SysFileWrite(std::uint32_t handle, const void *buffer, std::uint32_t size);
PLC_ENTRY PlcBool SysFileDelete(const char *path);
PLC_ENTRY PlcBool SysFileRename(const char *from, const char *to);
// Opens the source before the destination, so that a missing source leaves
// the destination as it was.
PLC_ENTRY std::uint16_t SysFileCopy(const char *destination, const char *source);
PLC_ENTRY PlcBool SysFileEOF(std::uint32_t handle);
PLC_ENTRY std::uint32_t SysFileGetPos(std::uint32_t handle);
PLC_ENTRY PlcBool SysFileSetPos(std::uint32_t handle, std::uint32_t position);
PLC_ENTRY std::uint32_t SysFileGetSize(const char *path);
PLC_ENTRY PlcBool SysFileGetTime(const char *path, iec::FILETIME *record);
PLC_ENTRY std::uint8_t FILETIMEinit(iec::FILETIME *record, std::uint8_t flag);
}

// Closes every file and ends every search the PLC program holds.
void FileLibraryReset();
// Files the PLC program holds (for checks in tests).
std::size_t SysFileOpenCount();
