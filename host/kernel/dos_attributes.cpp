#include "host/kernel/dos_attributes.h"

#include <fcntl.h>

#include <map>
#include <mutex>
#include <utility>

namespace host::dos {
namespace {

constexpr DWORD kTableBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr std::int64_t kEpochDifference = 116444736000000000LL; // 1601 to 1970 in 100 ns
constexpr std::int64_t kTicksPerSecond = 10000000LL;

using Identity = std::pair<dev_t, ino_t>;

struct Table {
  std::mutex lock;
  std::map<Identity, DWORD> bits;
};

Table &TheTable() {
  static Table *table = new Table; // used by threads until the very end
  return *table;
}

Identity IdentityOf(const struct stat64 &status) {
  return {status.st_dev, status.st_ino};
}

DWORD TableBits(const struct stat64 &status) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.bits.find(IdentityOf(status));
  if (it != t.bits.end())
    return it->second;
  return S_ISDIR(status.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
}

// host names the file, or is "" with descriptor open on it.
timespec CreationTime(int descriptor, const std::string &host, const struct stat64 &status) {
  struct statx extended;
  if (statx(descriptor, host.c_str(), host.empty() ? AT_EMPTY_PATH : 0, STATX_BTIME, &extended) ==
          0 &&
      (extended.stx_mask & STATX_BTIME))
    return {static_cast<time_t>(extended.stx_btime.tv_sec),
            static_cast<long>(extended.stx_btime.tv_nsec)};
  return status.st_mtim; // file systems without birth times
}

FileInfo DescribeAny(int descriptor, const std::string &host, const struct stat64 &status,
                     const std::string &name) {
  FileInfo info;
  info.name = name;
  info.attributes = TableBits(status);
  if (S_ISDIR(status.st_mode))
    info.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  else
    info.size = static_cast<std::uint64_t>(status.st_size);
  if (IsReadOnly(status))
    info.attributes |= FILE_ATTRIBUTE_READONLY;
  if (info.attributes == 0)
    info.attributes = FILE_ATTRIBUTE_NORMAL;
  info.creation = CreationTime(descriptor, host, status);
  info.access = status.st_atim;
  info.write = status.st_mtim;
  return info;
}

} // namespace

bool IsReadOnly(const struct stat64 &status) {
  return (status.st_mode & S_IWUSR) == 0;
}

FileInfo Describe(const std::string &host, const struct stat64 &status, const std::string &name) {
  return DescribeAny(AT_FDCWD, host, status, name);
}

FileInfo DescribeOpen(int descriptor, const struct stat64 &status) {
  return DescribeAny(descriptor, "", status, "");
}

DWORD ChangeAttributes(const std::string &host, const struct stat64 &status, DWORD attributes) {
  mode_t mode = status.st_mode & 07777;
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)
                                                         : mode | S_IWUSR;
  if (wanted != mode && chmod(host.c_str(), wanted) != 0)
    return ERROR_ACCESS_DENIED;
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.bits[IdentityOf(status)] = attributes & kTableBits;
  return ERROR_SUCCESS;
}

void MarkWritten(const struct stat64 &status) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.bits.find(IdentityOf(status));
  if (it != t.bits.end())
    it->second |= FILE_ATTRIBUTE_ARCHIVE;
}

void ForgetAttributes(const struct stat64 &status) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.bits.erase(IdentityOf(status));
}

FILETIME ToFileTime(const timespec &time) {
  std::int64_t ticks = static_cast<std::int64_t>(time.tv_sec) * kTicksPerSecond +
                       time.tv_nsec / 100 + kEpochDifference;
  std::uint64_t value = ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

timespec FromFileTime(const FILETIME &time) {
  std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime) -
      kEpochDifference;
  std::int64_t seconds = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    seconds -= 1;
    rest += kTicksPerSecond;
  }
  return {static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

} // namespace host::dos
