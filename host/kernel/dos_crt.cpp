/*
 * Offers the DOS C run-time's file calls on top of the DOS file layer. Paths go to that layer,
 * which answers with Win32 error codes; Result and Fail turn these into errno and the run-time's
 * -1, while _getdiskfree returns the code itself. Opening yields a host descriptor, which
 * dos_fopen wraps in a stream and _open returns as it is, so _close and _filelength work on it
 * directly. A file search lives in the handle table between _findfirst and _findclose.
 */
#include "host/kernel/dos_crt.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/kernel/dos_files.h"
#include "host/kernel/dos_find.h"
#include "host/kernel/dos_path.h"
#include "host/kernel/dos_text_stream.h"

namespace host::dos {
namespace {

// Sets errno from a Win32 error; the run-time's failure value follows.
int Fail(DWORD error) {
  errno = ErrnoFromError(error);
  return -1;
}

// For calls whose result is only success or failure; errno is left untouched on success.
int Result(DWORD error) {
  return error == ERROR_SUCCESS ? 0 : Fail(error);
}

// Drops the two bits that describe rather than set: NORMAL merely stands for no other bits, and
// DIRECTORY cannot be changed.
DWORD OnlyAttributes(DWORD attributes) {
  return attributes & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY);
}

void Fill(const FileInfo &info, _finddata_t &data) {
  std::memset(&data, 0, sizeof data);
  // A file with no other attribute therefore reports 0 here, not FILE_ATTRIBUTE_NORMAL.
  data.attrib = info.attributes & ~FILE_ATTRIBUTE_NORMAL;
  data.time_create = info.creation.tv_sec;
  data.time_access = info.access.tv_sec;
  data.time_write = info.write.tv_sec;
  data.size = static_cast<unsigned long>(info.size);
  // The cleared record supplies the terminator, so a name too long for the field is cut but still
  // ends properly.
  std::strncpy(data.name, info.name.c_str(), sizeof data.name - 1);
}

} // namespace
} // namespace host::dos

using namespace host::dos;

extern "C" FILE *dos_fopen(const char *path, const char *mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  OpenMode open;
  bool update = false, binary = false, exclusive = false;
  for (const char *c = mode + 1; *c; ++c) {
    if (*c == '+')
      update = true;
    else if (*c == 'b' || *c == 't')
      binary = *c == 'b';
    else if (*c == 'x')
      exclusive = true;
  }
  switch (mode[0]) {
  case 'r':
    open.read = true;
    open.write = update;
    open.disposition = Disposition::OpenExisting;
    break;
  case 'w':
    open.write = true;
    open.read = update;
    // The x flag has an effect only with w: "wx" fails on an existing file, while plain "w"
    // empties it.
    open.disposition = exclusive ? Disposition::CreateNew : Disposition::CreateAlways;
    break;
  case 'a':
    open.write = open.append = true;
    open.read = update;
    // Creates a missing file but keeps the contents of one that is there.
    open.disposition = Disposition::OpenAlways;
    break;
  default:
    errno = EINVAL;
    return nullptr;
  }
  int descriptor = -1;
  bool existed = false;
  if (DWORD error = OpenFile(path, open, descriptor, existed)) {
    Fail(error);
    return nullptr;
  }
  // Only the letter and the plus go to the host. Creating and emptying were settled by OpenFile,
  // and fdopen does not truncate for "w".
  const char hostMode[] = {mode[0], update ? '+' : '\0', '\0'};
  // Text is the default: without a b, or with a later t, the stream goes through the text layer.
  if (!binary)
    return OpenTextStream(descriptor, hostMode);
  FILE *stream = fdopen(descriptor, hostMode);
  // Without a stream nothing else owns the descriptor, so it has to be closed here.
  if (!stream)
    close(descriptor);
  return stream;
}

extern "C" int dos_remove(const char *path) {
  return Result(RemoveFile(path));
}

extern "C" int _unlink(const char *path) {
  return Result(RemoveFile(path));
}

extern "C" int dos_rename(const char *from, const char *to) {
  DWORD error = MovePath(from, to);
  // A target that already exists is reported with the errno of a denied access.
  return Result(error == ERROR_ALREADY_EXISTS ? ERROR_ACCESS_DENIED : error);
}

extern "C" char *dos_tmpnam(char *buffer) {
  // Used when the caller passes no buffer; each thread has its own, overwritten by that thread's
  // next such call.
  static thread_local char own[DOS_L_TMPNAM];
  // Counting from a per-process start keeps two processes on one drive apart.
  static std::atomic<unsigned> next{static_cast<unsigned>(getpid()) * 7919u};
  char *name = buffer ? buffer : own;
  // 65536 tries are enough to go once round the four hex digits. Process 100 starts at 791900,
  // whose low 16 bits give ~TMP155C.TMP.
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    std::snprintf(name, DOS_L_TMPNAM, "~TMP%04X.TMP", next++ & 0xFFFFu);
    FileInfo info;
    // Only a clear "not found" counts as free; any other answer moves on to the next name. Nothing
    // is created, so the name is not reserved.
    if (GetInfo(name, info) == ERROR_FILE_NOT_FOUND)
      return name;
  }
  return nullptr;
}

extern "C" int _access(const char *path, int mode) {
  // Accepts 0 (exists), 2 (write), 4 (read) and 6 (both). Reading needs no test of its own, since
  // existence is enough.
  if (mode & ~6)
    return Fail(ERROR_INVALID_PARAMETER);
  FileInfo info;
  if (DWORD error = GetInfo(path, info))
    return Fail(error);
  if ((mode & 2) && (info.attributes & FILE_ATTRIBUTE_READONLY))
    return Fail(ERROR_ACCESS_DENIED);
  return 0;
}

extern "C" int _mkdir(const char *path) {
  return Result(MakeFolder(path));
}

extern "C" int _rmdir(const char *path) {
  return Result(RemoveFolder(path));
}

extern "C" int _chdir(const char *path) {
  return Result(ChangeFolder(path));
}

extern "C" char *_getcwd(char *buffer, int size) {
  std::string folder;
  if (DWORD error = CurrentFolder(0, folder)) {
    Fail(error);
    return nullptr;
  }
  // Includes the terminator: a folder text of 6 characters needs a size of at least 7.
  const std::size_t need = folder.size() + 1;
  if (!buffer) {
    // The caller must free this buffer. It has the requested size if that is larger than needed,
    // else just enough, so a size of 0 also works.
    buffer = static_cast<char *>(std::malloc(
        size > 0 && static_cast<std::size_t>(size) > need ? static_cast<std::size_t>(size) : need));
    if (!buffer) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (size < 0 || static_cast<std::size_t>(size) < need) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, folder.c_str(), need);
  return buffer;
}

extern "C" int _chdrive(int drive) {
  if (SelectDrive(drive))
    return 0;
  errno = EACCES;
  return -1;
}

extern "C" int _getdrive(void) {
  return CurrentDrive();
}

extern "C" int _stat(const char *path, struct _stat *status) {
  HostPath object;
  if (!status)
    return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD error = Resolve(path, object))
    return Fail(error);
  if (!object.exists)
    return Fail(ERROR_FILE_NOT_FOUND);
  FileInfo info = Describe(object.host, object.status, "");
  std::memset(status, 0, sizeof *status);
  unsigned mode = _S_IREAD;
  mode |= (info.attributes & FILE_ATTRIBUTE_DIRECTORY) ? _S_IFDIR | _S_IEXEC : _S_IFREG;
  if (!(info.attributes & FILE_ATTRIBUTE_READONLY))
    mode |= _S_IWRITE;
  // Copies the owner's bits to group and others: a read-only file goes from 0400 to 0444, a
  // writable folder from 0700 to 0777.
  mode |= (mode & 0700) >> 3 | (mode & 0700) >> 6;
  status->st_mode = static_cast<unsigned short>(mode);
  status->st_nlink = 1;
  // Drives count from 1 in the file layer but from 0 here, so drive 3 gives 2.
  status->st_dev = status->st_rdev = static_cast<unsigned>(object.drive - 1);
  status->st_size = static_cast<long>(info.size);
  status->st_atim = info.access;
  status->st_mtim = info.write;
  // Holds the creation time, as in the Windows run-time, not the POSIX time of the last status
  // change.
  status->st_ctim = info.creation;
  return 0;
}

extern "C" int _chmod(const char *path, int mode) {
  FileInfo info;
  if (DWORD error = GetInfo(path, info))
    return Fail(error);
  // The other attributes are read first and written back, so that only the read-only bit changes;
  // of mode, only _S_IWRITE matters.
  DWORD attributes = OnlyAttributes(info.attributes);
  if (mode & _S_IWRITE)
    attributes &= ~FILE_ATTRIBUTE_READONLY;
  else
    attributes |= FILE_ATTRIBUTE_READONLY;
  return Result(SetAttributes(path, attributes));
}

extern "C" int _utime(const char *path, struct _utimbuf *times) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Given times are whole seconds; without them both times become the present one, read once so
  // that they are equal.
  timespec access = times ? timespec{times->actime, 0} : now;
  timespec write = times ? timespec{times->modtime, 0} : now;
  return Result(SetTimes(path, &access, &write));
}

extern "C" intptr_t _findfirst(const char *pattern, struct _finddata_t *data) {
  if (!data)
    return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<Search> search;
  if (DWORD error = Search::Start(pattern, search))
    return Fail(error);
  FileInfo first;
  search->Next(first);
  Fill(first, *data);
  // The table keeps the search alive between calls, until _findclose removes it.
  return reinterpret_cast<intptr_t>(host::HandleInsert(std::move(search)));
}

extern "C" int _findnext(intptr_t handle, struct _finddata_t *data) {
  auto search = host::HandleLookupAs<Search>(reinterpret_cast<HANDLE>(handle));
  // Tested before Next, so a call without data does not use up a match.
  if (!search || !data)
    return Fail(ERROR_INVALID_PARAMETER);
  FileInfo info;
  // The end of the list is reported as a failure with the errno for a missing file.
  if (!search->Next(info))
    return Fail(ERROR_FILE_NOT_FOUND);
  Fill(info, *data);
  return 0;
}

extern "C" int _findclose(intptr_t handle) {
  auto key = reinterpret_cast<HANDLE>(handle);
  // The typed lookup comes first so that a handle of another kind is refused rather than removed.
  if (!host::HandleLookupAs<Search>(key) || !host::HandleRemove(key))
    return Fail(ERROR_INVALID_PARAMETER);
  return 0;
}

extern "C" unsigned _getdiskfree(unsigned drive, struct _diskfree_t *space) {
  DiskSpace disk;
  if (!space)
    return ERROR_INVALID_PARAMETER;
  if (DWORD error = GetDiskSpace(static_cast<int>(drive), disk))
    return error;
  constexpr unsigned kSector = 512;
  // At least one sector, which keeps sectors_per_cluster from being 0 and the division below from
  // dividing by 0.
  const unsigned cluster = disk.clusterSize > kSector ? disk.clusterSize : kSector;
  auto clusters = [&](std::uint64_t bytes) {
    std::uint64_t count = bytes / cluster;
    // Counts too large for the field stop at its maximum instead of wrapping. With 4096-byte
    // clusters, 1 GiB gives 262144 clusters of 8 sectors.
    return static_cast<unsigned>(count > 0xFFFFFFFFu ? 0xFFFFFFFFu : count);
  };
  space->bytes_per_sector = kSector;
  space->sectors_per_cluster = cluster / kSector;
  space->total_clusters = clusters(disk.total);
  space->avail_clusters = clusters(disk.free);
  return 0;
}

extern "C" int _open(const char *path, int flags, ...) {
  int permission = _S_IREAD | _S_IWRITE;
  // The third argument exists only with _O_CREAT; fetching it otherwise would be undefined.
  if (flags & _O_CREAT) {
    va_list rest;
    va_start(rest, flags);
    permission = va_arg(rest, int);
    va_end(rest);
  }
  OpenMode open;
  const int access = flags & (_O_WRONLY | _O_RDWR);
  open.read = access != _O_WRONLY;
  open.write = access != _O_RDONLY;
  open.append = flags & _O_APPEND;
  // _O_EXCL is looked at before _O_TRUNC, so with both set an existing file makes the call fail
  // instead of being emptied. Without _O_CREAT the file must exist.
  if (flags & _O_CREAT)
    open.disposition = (flags & _O_EXCL)    ? Disposition::CreateNew
                       : (flags & _O_TRUNC) ? Disposition::CreateAlways
                                            : Disposition::OpenAlways;
  else
    open.disposition =
        (flags & _O_TRUNC) ? Disposition::TruncateExisting : Disposition::OpenExisting;
  // The default permission includes writing, so this applies only when a creating call leaves
  // _S_IWRITE out.
  if (!(permission & _S_IWRITE))
    open.attributes = FILE_ATTRIBUTE_READONLY;
  int descriptor = -1;
  bool existed = false;
  if (DWORD error = OpenFile(path, open, descriptor, existed))
    return Fail(error);
  return descriptor;
}

extern "C" int _close(int descriptor) {
  return close(descriptor);
}

extern "C" long _filelength(int descriptor) {
  struct stat64 status;
  // fstat64 has set errno already, so Fail is not needed.
  if (fstat64(descriptor, &status) != 0)
    return -1;
  return static_cast<long>(status.st_size);
}
