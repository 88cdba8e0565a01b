/*
 * Carries out file, folder and disk space operations on DOS paths. A path first goes through
 * Resolve, the Win32 rules are then checked on the resulting HostPath, and only after that is the
 * host called with its host name; failures come back through ErrorFromErrno. ForgetAttributes is
 * called once a file has been created, replaced or removed, so that a later object on the same
 * inode does not inherit old attributes.
 */
#include "host/kernel/dos_files.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/kernel/dos_path.h"

namespace host::dos {
namespace {

// Inode numbers are unique only within one device, so both fields must agree.
bool SameObject(const struct stat64 &a, const struct stat64 &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Resolve reports success for a missing last name, with exists false; callers that need the object
// itself get an error for that here.
DWORD ResolveExisting(const char *path, HostPath &out) {
  if (DWORD error = Resolve(path, out))
    return error;
  return out.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Renames without replacing: an existing target (even one created after the
// check) makes it fail.
int RenameNoReplace(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // EINVAL and ENOSYS can mean that the file system or kernel lacks RENAME_NOREPLACE, so these two
  // go on to a check and a plain rename. EINVAL also stands for a folder moved into itself; the
  // plain rename then reports it again.
  if (errno != EINVAL && errno != ENOSYS)
    return -1;
  struct stat64 status;
  // lstat64 counts a dangling link as an existing target too.
  if (lstat64(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

} // namespace

DWORD OpenFile(const char *path, const OpenMode &mode, int &descriptor, bool &existed) {
  descriptor = -1;
  existed = false;
  HostPath file;
  if (DWORD error = Resolve(path, file))
    return error;
  if (file.IsRoot() || file.IsFolder())
    return ERROR_ACCESS_DENIED;
  const Disposition rule = mode.disposition;
  const bool truncate = rule == Disposition::CreateAlways || rule == Disposition::TruncateExisting;
  // The range test catches numbers cast to Disposition from outside the enum.
  if (rule < Disposition::CreateNew || rule > Disposition::TruncateExisting ||
      (rule == Disposition::TruncateExisting && !mode.write))
    return ERROR_INVALID_PARAMETER;

  // Resolve has already replaced a link by its target, so a link met here was put there since.
  // O_NOFOLLOW then fails with ELOOP, which becomes ERROR_ACCESS_DENIED.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
  if (mode.append)
    flags |= O_APPEND;
  existed = file.exists;
  if (file.exists) {
    if (rule == Disposition::CreateNew)
      return ERROR_FILE_EXISTS;
    // Truncating changes the file even when the mode does not ask for writing, so it meets the
    // same read-only rule.
    if ((mode.write || truncate) && IsReadOnly(file.status))
      return ERROR_ACCESS_DENIED;
    if (truncate)
      flags |= O_TRUNC;
    descriptor = open(file.host.c_str(), flags);
    if (descriptor < 0)
      return ErrorFromErrno(errno);
    if (mode.write || truncate)
      MarkWritten(file.status);
    return ERROR_SUCCESS;
  }
  if (rule == Disposition::OpenExisting || rule == Disposition::TruncateExisting)
    return ERROR_FILE_NOT_FOUND;
  // If a file has appeared since Resolve, O_EXCL makes this fail with EEXIST instead of opening it
  // as if it were new.
  descriptor = open(file.host.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (descriptor < 0)
    return ErrorFromErrno(errno);
  struct stat64 status;
  if (fstat64(descriptor, &status) == 0) {
    ForgetAttributes(status); // a new file on a reused identity
    const DWORD special = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Other requested bits are dropped. FILE_ATTRIBUTE_READONLY (0x01) ends up as 0x21 with the
    // archive bit; the descriptor is already open and keeps its access.
    if (mode.attributes & special)
      ChangeAttributes(file.host, status, (mode.attributes & special) | FILE_ATTRIBUTE_ARCHIVE);
  }
  return ERROR_SUCCESS;
}

DWORD GetInfo(const char *path, FileInfo &info) {
  HostPath object;
  if (DWORD error = ResolveExisting(path, object))
    return error;
  // The root has an empty names list, on which back() would be undefined.
  info = Describe(object.host, object.status, object.IsRoot() ? "" : object.names.back());
  return ERROR_SUCCESS;
}

DWORD SetAttributes(const char *path, DWORD attributes) {
  HostPath object;
  if (DWORD error = ResolveExisting(path, object))
    return error;
  return ChangeAttributes(object.host, object.status, attributes);
}

DWORD SetTimes(const char *path, const timespec *access, const timespec *write) {
  HostPath file;
  if (DWORD error = ResolveExisting(path, file))
    return error;
  if (file.IsFolder() || IsReadOnly(file.status))
    return ERROR_ACCESS_DENIED;
  // UTIME_OMIT makes the host leave that time untouched.
  timespec times[2] = {access ? *access : timespec{0, UTIME_OMIT},
                       write ? *write : timespec{0, UTIME_OMIT}};
  if (utimensat(AT_FDCWD, file.host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD RemoveFile(const char *path) {
  HostPath file;
  if (DWORD error = ResolveExisting(path, file))
    return error;
  if (file.IsFolder() || IsReadOnly(file.status))
    return ERROR_ACCESS_DENIED;
  if (unlink(file.host.c_str()) != 0)
    return ErrorFromErrno(errno);
  // The status taken before the unlink still identifies the file that is gone.
  ForgetAttributes(file.status);
  return ERROR_SUCCESS;
}

// Sorts the request into three cases: another existing object (replaced only on demand), the same
// object under a new spelling, and a free name. The last two share the no-replace rename at the
// end.
DWORD MovePath(const char *from, const char *to, bool replace) {
  HostPath source, target;
  if (DWORD error = ResolveExisting(from, source))
    return error;
  if (DWORD error = Resolve(to, target))
    return error;
  if (source.IsRoot() || target.IsRoot())
    return ERROR_ACCESS_DENIED;
  if (source.drive != target.drive)
    return ERROR_NOT_SAME_DEVICE;
  std::string destination = target.host;
  if (target.exists && replace && !SameObject(source.status, target.status)) {
    // One step, so that the target is either the old file or the new one.
    if (source.IsFolder() || target.IsFolder() || IsReadOnly(target.status))
      return ERROR_ACCESS_DENIED;
    if (std::rename(source.host.c_str(), target.host.c_str()) != 0)
      return ErrorFromErrno(errno);
    // Only the replaced file's attributes go; the moved file keeps its inode and with it its own.
    ForgetAttributes(target.status);
    return ERROR_SUCCESS;
  }
  if (target.exists) {
    if (!SameObject(source.status, target.status))
      return ERROR_ALREADY_EXISTS;
    // The same file under another spelling: give it the new one.
    destination = target.host.substr(0, target.host.rfind('/') + 1) + target.given;
    // With /c/hmi.ini on disk and HMI.INI given, destination is now /c/HMI.INI. An equal name
    // leaves nothing to do.
    if (destination == source.host)
      return ERROR_SUCCESS;
  }
  // A current folder is stored as a list of names, which would lead nowhere once a folder on that
  // way is renamed.
  if (source.IsFolder() && HoldsCurrentFolder(source))
    return ERROR_SHARING_VIOLATION;
  // EINVAL is picked out because ErrorFromErrno would make it ERROR_INVALID_PARAMETER, while a
  // folder moved into itself should read as refused.
  if (RenameNoReplace(source.host, destination) != 0)
    return errno == EEXIST ? ERROR_ALREADY_EXISTS
                           : (errno == EINVAL ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
  return ERROR_SUCCESS;
}

DWORD MakeFolder(const char *path) {
  HostPath folder;
  if (DWORD error = Resolve(path, folder))
    return error;
  if (folder.exists)
    return ERROR_ALREADY_EXISTS;
  if (mkdir(folder.host.c_str(), 0777) != 0)
    return ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD RemoveFolder(const char *path) {
  HostPath folder;
  if (DWORD error = ResolveExisting(path, folder))
    return error;
  if (!folder.IsFolder())
    return ERROR_DIRECTORY;
  if (folder.IsRoot())
    return ERROR_ACCESS_DENIED;
  if (HoldsCurrentFolder(folder))
    return ERROR_SHARING_VIOLATION;
  // POSIX lets rmdir report a folder with entries as EEXIST, which the general table would turn
  // into ERROR_ALREADY_EXISTS.
  if (rmdir(folder.host.c_str()) != 0)
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno);
  ForgetAttributes(folder.status);
  return ERROR_SUCCESS;
}

DWORD GetDiskSpace(int drive, DiskSpace &space) {
  if (drive == 0)
    drive = CurrentDrive();
  std::string root = DriveRoot(drive);
  struct statvfs info;
  // The root is empty for an unmapped drive and for one whose host folder is missing.
  if (root.empty() || statvfs(root.c_str(), &info) != 0)
    return ERROR_INVALID_DRIVE;
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0.
  space.clusterSize = static_cast<DWORD>(info.f_frsize ? info.f_frsize : info.f_bsize);
  // Widened before multiplying, so that sizes beyond 4 GiB do not wrap: 2,000,000 blocks of 4096
  // bytes give 8,192,000,000.
  space.total = static_cast<std::uint64_t>(info.f_blocks) * space.clusterSize;
  space.free = static_cast<std::uint64_t>(info.f_bavail) * space.clusterSize;
  return ERROR_SUCCESS;
}

// Several host errors share one Win32 code, so a trip through ErrnoFromError need not give back
// the same number: EPERM returns as EACCES.
DWORD ErrorFromErrno(int error) {
  switch (error) {
  case 0:
    return ERROR_SUCCESS;
  case ENOENT:
    return ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EROFS:
  case ELOOP:
    return ERROR_ACCESS_DENIED;
  case EEXIST:
    return ERROR_ALREADY_EXISTS;
  case ENOTEMPTY:
    return ERROR_DIR_NOT_EMPTY;
  case EMFILE:
  case ENFILE:
    return ERROR_TOO_MANY_OPEN_FILES;
  case ENOSPC:
    return ERROR_DISK_FULL;
  case EXDEV:
    return ERROR_NOT_SAME_DEVICE;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case EBADF:
    return ERROR_INVALID_HANDLE;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  case EBUSY:
    return ERROR_SHARING_VIOLATION;
  default:
    return ERROR_INVALID_PARAMETER;
  }
}

// Bad names, bad drives and missing folders all come out as ENOENT, and codes not listed as
// EINVAL.
int ErrnoFromError(DWORD error) {
  switch (error) {
  case ERROR_SUCCESS:
    return 0;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_INVALID_DRIVE:
  case ERROR_FILENAME_EXCED_RANGE:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
    return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DIR_NOT_EMPTY:
    return ENOTEMPTY;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  case ERROR_DISK_FULL:
    return ENOSPC;
  case ERROR_NOT_SAME_DEVICE:
    return EXDEV;
  case ERROR_INVALID_HANDLE:
    return EBADF;
  case ERROR_NOT_ENOUGH_MEMORY:
    return ENOMEM;
  default:
    return EINVAL;
  }
}

} // namespace host::dos
