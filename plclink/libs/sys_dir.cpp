/*
 * Checks the program's texts and name buffer, then passes the call on to the directory layer or
 * the search table; a refused argument gives 0 or FALSE before either is reached. SysDirOpen comes
 * first, since it yields the token that SysDirRead takes.
 */
#include "plclink/libs/sys_dir.h"

#include "plclink/libs/dir_layer.h"
#include "plclink/libs/dir_search.h"
#include "plclink/libs/plc_ranges.h"

extern "C" std::uint32_t SysDirOpen(const char *directory) {
  const auto name = PlcText(directory);
  return name ? DirOpen(name->c_str()) : 0;
}

extern "C" PlcBool SysDirRead(std::uint32_t search, char *name, std::uint32_t) {
  // A buffer outside PLC memory leaves the search where it is.
  return ToPlcBool(PlcRangeWritable(name, kDirNameSize) && DirReadName(search, name));
}

extern "C" PlcBool SysDirCreate(const char *path) {
  const auto name = PlcText(path);
  return ToPlcBool(name && DirCreate(name->c_str()));
}

extern "C" PlcBool SysDirRemove(const char *path) {
  const auto name = PlcText(path);
  return ToPlcBool(name && DirRemove(name->c_str()));
}

extern "C" PlcBool SysDirRename(const char *from, const char *to) {
  // Both names are checked before the rename starts, so one bad text leaves the directory as it
  // was.
  const auto oldName = PlcText(from), newName = PlcText(to);
  return ToPlcBool(oldName && newName && DirRename(oldName->c_str(), newName->c_str()));
}

extern "C" std::uint8_t DIRFILETIMEinit(iec::FILETIME *record, std::uint8_t flag) {
  return FILETIMEinit(record, flag);
}

extern "C" PlcBool DIRECTORY_INFOinit(void *, std::uint8_t) {
  return PlcTrue;
}
