#pragma once
// The directory entries that downloaded PLC programs import by name, with
// the library calling convention. A search is a token of the search table
// (dir_search.h); it ends when SysDirRead reports FALSE or the program is
// reset (FileLibraryReset). Texts, the name buffer and the time record must
// lie in PLC memory, as for the file entries (sys_file.h).

#include <cstdint>

#include "plclink/libs/plc_types.h"
#include "plclink/libs/sys_file.h"

extern "C" {
PLC_ENTRY std::uint32_t SysDirOpen(const char *directory);
// name must hold 256 bytes, all in PLC memory: at most 255 characters are
// delivered. The third word is not read.
PLC_ENTRY PlcBool SysDirRead(std::uint32_t search, char *name, std::uint32_t unused);
PLC_ENTRY PlcBool SysDirCreate(const char *path);
PLC_ENTRY PlcBool SysDirRemove(const char *path);
PLC_ENTRY PlcBool SysDirRename(const char *from, const char *to);
// The directory's time record has the layout of FILETIME.
PLC_ENTRY std::uint8_t DIRFILETIMEinit(iec::FILETIME *record, std::uint8_t flag);
// Leaves the record as it is and returns TRUE.
PLC_ENTRY PlcBool DIRECTORY_INFOinit(void *record, std::uint8_t flag);
}
