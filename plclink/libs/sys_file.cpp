/*
 * Stands between the PLC program and the file layer: an entry checks its texts, buffers and
 * handle, and only then calls the layer. The set of held handles is the shared state. SysFileOpen
 * adds to it, SysFileClose and FileLibraryReset take from it, and the entries that work on an open
 * file look their handle up there first. The lock covers the set alone and is let go before the
 * file layer is called, so slow file work does not hold up other tasks.
 */
#include "plclink/libs/sys_file.h"

#include <mutex>
#include <set>

#include "plclink/libs/dir_search.h"
#include "plclink/libs/file_layer.h"
#include "plclink/libs/plc_ranges.h"

namespace {

struct ProgramFiles {
  std::mutex lock; // PLC tasks on several threads may use files
  std::set<std::uint32_t> held;
};

ProgramFiles &TheFiles() {
  static ProgramFiles *files = new ProgramFiles; // files may be closed up to the very end
  return *files;
}

bool Held(std::uint32_t handle) {
  ProgramFiles &f = TheFiles();
  std::lock_guard<std::mutex> guard(f.lock);
  return f.held.count(handle) != 0;
}

std::uint32_t Hold(std::uint32_t handle) {
  // A failed open gives 0, which must not enter the set, or Held would accept 0 as an open file.
  if (handle) {
    ProgramFiles &f = TheFiles();
    std::lock_guard<std::mutex> guard(f.lock);
    f.held.insert(handle);
  }
  return handle;
}

bool Release(std::uint32_t handle) {
  ProgramFiles &f = TheFiles();
  std::lock_guard<std::mutex> guard(f.lock);
  // The erase is test and removal in one step, so of two tasks closing the same handle only one
  // gets true.
  return f.held.erase(handle) != 0;
}

} // namespace

extern "C" std::uint32_t SysFileOpen(const char *path, const char *mode) {
  const auto name = PlcText(path), letters = PlcText(mode);
  return name && letters ? Hold(FileOpen(name->c_str(), letters->c_str())) : 0;
}

extern "C" PlcBool SysFileClose(std::uint32_t handle) {
  // Closing the 0 of a failed open counts as done.
  if (handle == 0 || handle == 0xFFFFFFFFu)
    return PlcTrue;
  // Released before the close, so the handle is refused from here on even when FileClose fails.
  return ToPlcBool(Release(handle) && FileClose(handle));
}

extern "C" std::uint32_t SysFileRead(std::uint32_t handle, void *buffer, std::uint32_t size) {
  return Held(handle) && PlcRangeWritable(buffer, size) ? FileRead(handle, buffer, size) : 0;
}

extern "C" std::uint32_t SysFileWrite(std::uint32_t handle, const void *buffer,
                                      std::uint32_t size) {
  return Held(handle) && PlcRangeReadable(buffer, size) ? FileWrite(handle, buffer, size) : 0;
}

extern "C" PlcBool SysFileDelete(const char *path) {
  const auto name = PlcText(path);
  return ToPlcBool(name && FileDelete(name->c_str()));
}

extern "C" PlcBool SysFileRename(const char *from, const char *to) {
  const auto oldName = PlcText(from), newName = PlcText(to);
  return ToPlcBool(oldName && newName && FileRename(oldName->c_str(), newName->c_str()));
}

extern "C" std::uint16_t SysFileCopy(const char *destination, const char *source) {
  const auto to = PlcText(destination), from = PlcText(source);
  // Stays 0, and is returned as such, when either text is refused.
  std::uint32_t copied = 0;
  if (to && from)
    FileCopyChecked(to->c_str(), from->c_str(), &copied);
  return static_cast<std::uint16_t>(copied);
}

extern "C" PlcBool SysFileEOF(std::uint32_t handle) {
  // A handle that is not held reports the end, so a loop that reads until the end stops.
  return ToPlcBool(handle == 0 || !Held(handle) || FileEof(handle));
}

extern "C" std::uint32_t SysFileGetPos(std::uint32_t handle) {
  // Failure cannot be 0 here, as that is the position at the start of a file.
  return Held(handle) ? FileGetPos(handle) : 0xFFFFFFFFu;
}

extern "C" PlcBool SysFileSetPos(std::uint32_t handle, std::uint32_t position) {
  return ToPlcBool(Held(handle) && FileSetPos(handle, position));
}

extern "C" std::uint32_t SysFileGetSize(const char *path) {
  const auto name = PlcText(path);
  return name ? FileGetSize(name->c_str()) : 0;
}

extern "C" PlcBool SysFileGetTime(const char *path, iec::FILETIME *record) {
  const auto name = PlcText(path);
  FileTimes times{};
  // The times go to a local first, so the program's record changes only after every check and the
  // query have succeeded.
  if (!name || !PlcRecordWritable(record) || !FileGetTime(name->c_str(), &times))
    return PlcFalse;
  record->creation = times.creation;
  record->lastAccess = times.lastAccess;
  record->lastWrite = times.lastWrite;
  return PlcTrue;
}

extern "C" std::uint8_t FILETIMEinit(iec::FILETIME *record, std::uint8_t flag) {
  PlcRecordClear(record);
  return flag;
}

void FileLibraryReset() {
  std::set<std::uint32_t> files;
  {
    ProgramFiles &f = TheFiles();
    std::lock_guard<std::mutex> guard(f.lock);
    // Emptying the set first means a SysFileClose running at the same time can no longer release
    // these handles and close them twice.
    files.swap(f.held);
  }
  for (std::uint32_t handle : files)
    FileClose(handle);
  DirCloseAll();
}

std::size_t SysFileOpenCount() {
  ProgramFiles &f = TheFiles();
  std::lock_guard<std::mutex> guard(f.lock);
  return f.held.size();
}
