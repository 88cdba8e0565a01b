#include "plclink/libs/sys_dir.h"

#include "plclink/libs/dir_layer.h"
#include "plclink/libs/dir_search.h"

extern "C" std::uint32_t SysDirOpen(const char *directory) {
  return DirOpen(directory);
}

extern "C" PlcBool SysDirRead(std::uint32_t search, char *name, std::uint32_t) {
  return ToPlcBool(DirReadName(search, name));
}

extern "C" PlcBool SysDirCreate(const char *path) {
  return ToPlcBool(DirCreate(path));
}

extern "C" PlcBool SysDirRemove(const char *path) {
  return ToPlcBool(DirRemove(path));
}

extern "C" PlcBool SysDirRename(const char *from, const char *to) {
  return ToPlcBool(DirRename(from, to));
}

extern "C" std::uint8_t DIRFILETIMEinit(iec::FILETIME *record, std::uint8_t flag) {
  return FILETIMEinit(record, flag);
}

extern "C" PlcBool DIRECTORY_INFOinit(void *, std::uint8_t) {
  return PlcTrue;
}
