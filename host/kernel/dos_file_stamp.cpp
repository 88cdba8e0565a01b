/*
 * Builds a text that tells file objects on one inode apart, from what the kernel reports.
 * FileStamp asks for the file handle first and falls back on BirthTime; in both, an empty host
 * means the open descriptor itself.
 */
#include "host/kernel/dos_file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace host::dos {

std::string FileStamp(int descriptor, const std::string &host) {
  alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
  auto *handle = reinterpret_cast<file_handle *>(buffer);
  // On input this is the room behind the header; the call overwrites it with the length used,
  // which the string below relies on.
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  // A symbolic link is followed, as statx does.
  if (name_to_handle_at(descriptor, host.c_str(), handle, &mount,
                        host.empty() ? AT_EMPTY_PATH : AT_SYMLINK_FOLLOW) == 0)
    return "handle " + std::to_string(handle->handle_type) + ":" +
           std::string(reinterpret_cast<const char *>(handle->f_handle), handle->handle_bytes);
  timespec born;
  if (BirthTime(descriptor, host, born))
    return "born " + std::to_string(born.tv_sec) + "." + std::to_string(born.tv_nsec);
  return "";
}

bool BirthTime(int descriptor, const std::string &host, timespec &born) {
  struct statx extended;
  // statx can succeed without a birth time, so the mask bit decides.
  if (statx(descriptor, host.c_str(), host.empty() ? AT_EMPTY_PATH : 0, STATX_BTIME, &extended) !=
          0 ||
      !(extended.stx_mask & STATX_BTIME))
    return false;
  born = {static_cast<time_t>(extended.stx_btime.tv_sec),
          static_cast<long>(extended.stx_btime.tv_nsec)};
  return true;
}

} // namespace host::dos
