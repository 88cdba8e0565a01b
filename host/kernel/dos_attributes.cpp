#include "host/kernel/dos_attributes.h"

#include <fcntl.h>

#include <map>
#include <mutex>
#include <utility>

#include "host/kernel/dos_file_stamp.h"

namespace host::dos {
namespace {

constexpr DWORD kTableBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr std::int64_t kEpochDifference = 116444736000000000LL; // 1601 to 1970 in 100 ns
constexpr std::int64_t kTicksPerSecond = 10000000LL;

using Inode = std::pair<dev_t, ino_t>;

struct Entry {
  std::string stamp; // FileStamp of the object that got the bits
  DWORD bits;
};

struct Table {
  std::mutex lock;
  std::map<Inode, Entry> entries;
};

Table &TheTable() {
  static Table *table = new Table; // used by threads until the very end
  return *table;
}

Inode InodeOf(const struct stat64 &status) {
  return {status.st_dev, status.st_ino};
}

// host names the file, or is "" with descriptor open on it. The stamp is
// asked for only where the table holds the inode: most files have no entry,
// and listing a folder describes every one of them.
DWORD TableBits(int descriptor, const std::string &host, const struct stat64 &status) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(InodeOf(status));
  if (it != t.entries.end()) {
    if (it->second.stamp == FileStamp(descriptor, host))
      return it->second.bits;
    // The object that had them was removed behind the layer's back and this
    // one got its inode.
    t.entries.erase(it);
  }
  return S_ISDIR(status.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
}

// host names the file, or is "" with descriptor open on it.
timespec CreationTime(int descriptor, const std::string &host, const struct stat64 &status) {
  timespec born;
  if (BirthTime(descriptor, host, born))
    return born;
  return status.st_mtim; // file systems without birth times
}

FileInfo DescribeAny(int descriptor, const std::string &host, const struct stat64 &status,
                     const std::string &name) {
  FileInfo info;
  info.name = name;
  info.attributes = TableBits(descriptor, host, status);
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
  std::string stamp = FileStamp(AT_FDCWD, host);
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries[InodeOf(status)] = {std::move(stamp), attributes & kTableBits};
  return ERROR_SUCCESS;
}

void MarkWritten(const struct stat64 &status) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(InodeOf(status));
  if (it != t.entries.end())
    it->second.bits |= FILE_ATTRIBUTE_ARCHIVE;
}

void ForgetAttributes(const struct stat64 &status) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries.erase(InodeOf(status));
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
