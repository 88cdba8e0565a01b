/*
 * Implements the Win32 file, directory and search calls on POSIX descriptors and the DOS path
 * layer. CreateFileA chooses between a COM device, made by the registered opener, and a disk file;
 * both sit behind a handle as stream objects, so ReadFile and WriteFile treat them alike, while
 * seek, size and time calls accept disk files only. The lower layers return Win32 error codes,
 * which the exported functions turn into the last error and their own failure value. The opener is
 * process-wide and has its own mutex.
 */
#include "host/kernel/win32_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "host/kernel/comm_port.h"
#include "host/kernel/dos_files.h"
#include "host/kernel/dos_find.h"
#include "host/kernel/dos_path.h"

namespace host {
namespace {

// An open file of the DOS file layer.
class FileObject : public StreamObject {
public:
  // Takes over the descriptor, which the destructor closes. Copying is deleted because two owners
  // would close the same descriptor twice.
  FileObject(int descriptor, bool canRead, bool canWrite)
      : descriptor_(descriptor), canRead_(canRead), canWrite_(canWrite) {}
  ~FileObject() override { close(descriptor_); }
  FileObject(const FileObject &) = delete;
  FileObject &operator=(const FileObject &) = delete;

  // Repeats read() until the request is filled or the file ends. The end is success with a smaller
  // count: asking for 100 bytes with 30 left gives 30, and the next call gives 0. After an error,
  // done still counts the bytes that arrived before it.
  DWORD Read(void *buffer, DWORD size, DWORD &done) override {
    done = 0;
    if (!canRead_)
      return ERROR_ACCESS_DENIED;
    while (done < size) {
      ssize_t got = read(descriptor_, static_cast<char *>(buffer) + done, size - done);
      // A signal before any byte moved is no failure; done is unchanged, so the same piece is
      // asked for again.
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        return dos::ErrorFromErrno(errno);
      if (got == 0)
        break;
      done += static_cast<DWORD>(got);
    }
    return ERROR_SUCCESS;
  }

  // Continues a short write where it stopped, so success means the system accepted all size bytes.
  DWORD Write(const void *buffer, DWORD size, DWORD &done) override {
    done = 0;
    if (!canWrite_)
      return ERROR_ACCESS_DENIED;
    while (done < size) {
      ssize_t put = write(descriptor_, static_cast<const char *>(buffer) + done, size - done);
      if (put < 0 && errno == EINTR)
        continue;
      // A result of 0 sets no errno and would keep the loop running forever, so it is reported as
      // a write fault.
      if (put <= 0)
        return put < 0 ? dos::ErrorFromErrno(errno) : ERROR_WRITE_FAULT;
      done += static_cast<DWORD>(put);
    }
    return ERROR_SUCCESS;
  }

  // Without write access fsync is skipped and the call succeeds.
  DWORD Flush() override {
    return canWrite_ && fsync(descriptor_) != 0 ? dos::ErrorFromErrno(errno) : ERROR_SUCCESS;
  }

  int Descriptor() const { return descriptor_; }

private:
  const int descriptor_;
  const bool canRead_, canWrite_;
};

struct Devices {
  std::mutex lock;
  DeviceOpener opener;
};

Devices &TheDevices() {
  static Devices *devices = [] { // used by threads until the very end
    auto *d = new Devices;
    d->opener = OpenComDevice; // serial ports, until a test installs another
    return d;
  }();
  return *devices;
}

HANDLE OpenDevice(const std::string &device, DWORD access) {
  // The opener is copied under the lock and called after its release, so a slow open does not
  // block other threads and an opener may itself call RegisterDeviceOpener without deadlock.
  DeviceOpener opener;
  {
    Devices &d = TheDevices();
    std::lock_guard<std::mutex> guard(d.lock);
    opener = d.opener;
  }
  // Preset for the case that no opener is installed or that it returns null without giving a
  // reason.
  DWORD error = ERROR_FILE_NOT_FOUND;
  std::shared_ptr<StreamObject> object = opener ? opener(device, access, error) : nullptr;
  if (!object) {
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return HandleInsert(std::move(object));
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Success leaves the last error untouched; only a failure writes it.
BOOL Result(DWORD error) {
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

// The size is split into halves: 5 GiB, 0x140000000, gives high 1 and low 0x40000000. A name too
// long for cFileName is cut, and the cleared last byte keeps it terminated.
void Fill(const dos::FileInfo &info, WIN32_FIND_DATAA &data) {
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = info.attributes;
  data.ftCreationTime = dos::ToFileTime(info.creation);
  data.ftLastAccessTime = dos::ToFileTime(info.access);
  data.ftLastWriteTime = dos::ToFileTime(info.write);
  data.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(info.size);
  std::strncpy(data.cFileName, info.name.c_str(), sizeof data.cFileName - 1);
}

} // namespace

bool IsDeviceName(const char *name, std::string &device) {
  std::string text = name;
  if (text.compare(0, 4, "\\\\.\\") == 0)
    text.erase(0, 4);
  if (!text.empty() && text.back() == ':')
    text.pop_back();
  // Three letters and one to three digits make 4 to 6 characters. A leading zero is refused, so
  // COM01 is not a second spelling of COM1.
  if (text.size() < 4 || text.size() > 6 || strncasecmp(text.c_str(), "COM", 3) != 0 ||
      text[3] == '0')
    return false;
  unsigned number = 0;
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
  }
  // Three digits reach 999, so the upper bound still has to be checked.
  if (number < 1 || number > 255)
    return false;
  // Built anew so that \\.\com12: and COM12 reach the opener as the same text.
  device = "COM" + std::to_string(number);
  return true;
}

// Affects later opens; one already under way keeps its copy. An empty opener makes device opens
// fail with ERROR_FILE_NOT_FOUND.
void RegisterDeviceOpener(DeviceOpener opener) {
  Devices &d = TheDevices();
  std::lock_guard<std::mutex> guard(d.lock);
  d.opener = std::move(opener);
}

} // namespace host

using host::Fail;
using host::FileObject;
using host::Result;

// The share mode, security attributes and template handle are ignored. Device names are tested
// before the DOS path layer sees the name, so COM1 never opens a disk file.
extern "C" HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                              DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (access & GENERIC_ALL)
    access |= GENERIC_READ | GENERIC_WRITE;
  std::string device;
  if (host::IsDeviceName(name, device))
    return host::OpenDevice(device, access);

  host::dos::OpenMode mode;
  mode.read = access & GENERIC_READ;
  mode.write = access & GENERIC_WRITE;
  mode.disposition = static_cast<host::dos::Disposition>(disposition);
  // The file attributes lie in the low 16 bits; the FILE_FLAG bits above them are dropped.
  mode.attributes = flagsAndAttributes & 0xFFFFu;
  int descriptor = -1;
  bool existed = false;
  if (DWORD error = host::dos::OpenFile(name, mode, descriptor, existed)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle =
      host::HandleInsert(std::make_shared<FileObject>(descriptor, mode.read, mode.write));
  // With these two dispositions the call succeeds on an existing file, and ERROR_ALREADY_EXISTS
  // beside a valid handle tells the caller so. It is set after the handle is inserted so that
  // nothing overwrites it.
  const bool announce = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(announce ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// The count is zeroed first, so early failures report 0 bytes. A null buffer is accepted only for
// size 0, and overlapped requests are refused.
extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                         LPOVERLAPPED overlapped) {
  if (read)
    *read = 0;
  auto object = host::HandleLookupAs<host::StreamObject>(file);
  if (!object)
    return Fail(ERROR_INVALID_HANDLE);
  if ((!buffer && size) || overlapped)
    return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  DWORD error = object->Read(buffer, size, done);
  // Stored before the error is examined, so a transfer that failed midway still reports its
  // partial count.
  if (read)
    *read = done;
  return Result(error);
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                          LPOVERLAPPED overlapped) {
  if (written)
    *written = 0;
  auto object = host::HandleLookupAs<host::StreamObject>(file);
  if (!object)
    return Fail(ERROR_INVALID_HANDLE);
  if ((!buffer && size) || overlapped)
    return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  DWORD error = object->Write(buffer, size, done);
  if (written)
    *written = done;
  return Result(error);
}

extern "C" BOOL FlushFileBuffers(HANDLE file) {
  auto object = host::HandleLookupAs<host::StreamObject>(file);
  return object ? Result(object->Flush()) : Fail(ERROR_INVALID_HANDLE);
}

extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  auto object = host::HandleLookupAs<FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high half the distance is a signed 32-bit value. With one, the low half must be
  // taken as unsigned, or its sign bits would overwrite the high half: high 1 and low -1 mean
  // 0x1FFFFFFFF, high -1 and low -16 mean -16.
  std::int64_t offset = distance;
  if (distanceHigh)
    offset = static_cast<std::int64_t>((static_cast<std::uint64_t>(*distanceHigh) << 32) |
                                       static_cast<DWORD>(distance));
  // Indexed by method, so the range check has to come before the lookup below.
  const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Works out an absolute target, so a position before the start gets its own error code. From the
  // end of a 100-byte file, -10 leads to 90 and -101 to ERROR_NEGATIVE_SEEK.
  std::int64_t base = method == FILE_BEGIN ? 0 : lseek64(object->Descriptor(), 0, whence[method]);
  if (base + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t position = lseek64(object->Descriptor(), base + offset, SEEK_SET);
  if (position < 0) {
    SetLastError(host::dos::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh)
    *distanceHigh = static_cast<LONG>(position >> 32);
  // A low half of 0xFFFFFFFF looks like the failure value; the cleared last error lets the caller
  // tell them apart.
  if (static_cast<DWORD>(position) == INVALID_SET_FILE_POINTER)
    SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

extern "C" DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  auto object = host::HandleLookupAs<FileObject>(file);
  struct stat64 status;
  if (!object || fstat64(object->Descriptor(), &status) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(status.st_size);
  if (sizeHigh)
    *sizeHigh = static_cast<DWORD>(size >> 32);
  // The same ambiguity as in SetFilePointer, for a size such as 0x1FFFFFFFF.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE)
    SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

extern "C" BOOL GetFileTime(HANDLE file, FILETIME *creation, FILETIME *access, FILETIME *write) {
  auto object = host::HandleLookupAs<FileObject>(file);
  struct stat64 status;
  if (!object || fstat64(object->Descriptor(), &status) != 0)
    return Fail(ERROR_INVALID_HANDLE);
  host::dos::FileInfo info = host::dos::DescribeOpen(object->Descriptor(), status);
  if (creation)
    *creation = host::dos::ToFileTime(info.creation);
  if (access)
    *access = host::dos::ToFileTime(info.access);
  if (write)
    *write = host::dos::ToFileTime(info.write);
  return TRUE;
}

extern "C" HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::shared_ptr<host::dos::Search> search;
  host::dos::FileInfo first;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (DWORD error = host::dos::Search::Start(pattern, search)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The first match is used up here, so FindNextFileA goes on with the second.
  search->Next(first);
  host::Fill(first, *data);
  SetLastError(ERROR_SUCCESS);
  return host::HandleInsert(std::move(search));
}

extern "C" BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto search = host::HandleLookupAs<host::dos::Search>(handle);
  if (!search)
    return Fail(ERROR_INVALID_HANDLE);
  if (!data)
    return Fail(ERROR_INVALID_PARAMETER);
  host::dos::FileInfo info;
  if (!search->Next(info))
    return Fail(ERROR_NO_MORE_FILES);
  host::Fill(info, *data);
  return TRUE;
}

// The lookup by type comes first, so a handle of another kind, such as an open file, is refused
// and stays open.
extern "C" BOOL FindClose(HANDLE handle) {
  if (!host::HandleLookupAs<host::dos::Search>(handle) || !host::HandleRemove(handle))
    return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

extern "C" DWORD GetFileAttributesA(LPCSTR name) {
  host::dos::FileInfo info;
  if (DWORD error = host::dos::GetInfo(name, info)) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

extern "C" BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
  return Result(host::dos::SetAttributes(name, attributes));
}

extern "C" BOOL DeleteFileA(LPCSTR name) {
  return Result(host::dos::RemoveFile(name));
}

extern "C" BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  return Result(host::dos::MovePath(from, to));
}

extern "C" BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  // Only the replace flag is honoured; other bits are ignored.
  return Result(host::dos::MovePath(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0));
}

extern "C" BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  return Result(host::dos::MakeFolder(name));
}

extern "C" BOOL RemoveDirectoryA(LPCSTR name) {
  return Result(host::dos::RemoveFolder(name));
}

extern "C" DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string folder;
  if (DWORD error = host::dos::CurrentFolder(0, folder)) {
    SetLastError(error);
    return 0;
  }
  // The two results count differently: a missing or short buffer gets the size needed with the
  // terminator, a filled one the length without it. For a folder of 6 characters, size 6 returns 7
  // and copies nothing, while size 7 copies and returns 6.
  if (!buffer || size <= folder.size())
    return static_cast<DWORD>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<DWORD>(folder.size());
}

extern "C" BOOL SetCurrentDirectoryA(LPCSTR name) {
  return Result(host::dos::ChangeFolder(name));
}
