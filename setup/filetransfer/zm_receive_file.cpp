// File reception.

#include <cstdio>
#include <cstring>
#include <string>

#include "host/kernel/dos_crt.h"
#include "host/kernel/win32_files.h"
#include "setup/filetransfer/zm_crc.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"
#include "setup/launcher/device_names.h"

int junk_pathnames = 0;
long current_file_size = -1;

namespace {

constexpr int kHeaderMs = 4000;
constexpr int kMaxFailures = 3;
constexpr std::size_t kMaxName = 127;

std::uint32_t gFilePosition = 0; // bytes written to the file

std::string DirectoryPart(const std::string &path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A free name beside the target for the data while they arrive.
std::string TemporaryName(const std::string &target) {
  static unsigned counter = 0;
  const std::string folder = DirectoryPart(target);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~ZM%05u.TMP", counter++ % 100000);
    std::string candidate = folder + name;
    if (_access(candidate.c_str(), 0) != 0)
      return candidate;
  }
  return {};
}

// The information text: size, modification time (octal), three unused
// numbers, CRC. Missing fields stay as given.
void ParseInformation(const char *text, long &size, long &mtime, unsigned long &crc) {
  long s = -1, t = -1;
  int mode = 0, serial = 0, left = 0;
  unsigned long c = 0;
  const int fields = std::sscanf(text, "%ld %lo %d %d %d %lu", &s, &t, &mode, &serial, &left, &c);
  if (fields >= 1 && s >= 0)
    size = s;
  if (fields >= 2 && t >= 0)
    mtime = t;
  if (fields >= 6)
    crc = c;
}

bool SameFileThere(const char *name, long size, unsigned long crc) {
  FILE *existing = dos_fopen(name, "rb");
  if (!existing)
    return false;
  std::fclose(existing);
  struct _stat status;
  return _stat(name, &status) == 0 && status.st_size == size && crc32file(name) == crc;
}

bool Writable(const char *name) {
  struct _stat status;
  if (_stat(name, &status) != 0)
    return true; // a new file
  return (status.st_mode & _S_IFDIR) == 0 && (status.st_mode & _S_IWRITE) != 0;
}

// A name the panel's file system cannot take as a file: control
// characters or characters FAT forbids (a drive letter too: names are taken
// on the service's own drive), "." or ".." or nothing as the file, a device
// name as any part of the path.
bool ForbiddenName(const std::string &name) {
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || std::strchr("\"*:<>?|", c))
      return true;
  }
  if (NamesDosDevice(name.c_str()))
    return true;
  const std::string last = name.substr(name.find_last_of("/\\") + 1);
  return last.empty() || last == "." || last == "..";
}

int Skip() {
  CommTxPosHeader(ZSKIP, 0);
  return ZSKIP;
}

} // namespace

void show_progress(FILE *) {}

int make_directories(const char *path) {
  std::string folder = DirectoryPart(path);
  if (folder.empty() || folder == "\\" || folder == "/")
    return 1;
  folder.pop_back();
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':'))
    return 1;
  if (!make_directories(folder.c_str()))
    return 0;
  struct _stat status;
  if (_stat(folder.c_str(), &status) == 0)
    return (status.st_mode & _S_IFDIR) != 0 ? 1 : 0;
  return _mkdir(folder.c_str()) == 0 ? 1 : 0;
}

int receive_file_data(FILE *file) {
  CommTxPosHeader(ZRPOS, gFilePosition);
  for (;;) {
    const int type = CommRxHeader(kHeaderMs);
    if (type < 0)
      return type;
    if (type == ZRQINIT)
      return ZM_RESTART;
    if (type == ZEOF) {
      // Only the end of what arrived here ends the file; a sender's end
      // beyond it means data were lost.
      if (rxd_header_pos() == gFilePosition)
        return ZEOF;
      return ZM_TIMEOUT;
    }
    if (type != ZDATA || rxd_header_pos() != gFilePosition)
      continue;
    int result;
    do {
      std::size_t len = 0;
      int end = 0;
      result = CommRxData(zm_rx_buffer, kRxBufferSize, len, end);
      if (result == ZM_HEADER)
        break; // read next: the sender may have started again
      if (result < 0)
        return result;
      if (len > 0 && std::fwrite(zm_rx_buffer, 1, len, file) != len)
        return ZM_ABORT;
      gFilePosition += static_cast<std::uint32_t>(len);
      show_progress(file);
      CommRxDataReply(end, gFilePosition);
    } while (result == ZM_MORE);
    // The frame ended: ZEOF or another ZDATA follows.
  }
}

int receive_file() {
  const bool skipCheck = (rxd_header[ZF1] & 0x1F) == 2;
  std::size_t len = 0;
  int end = 0;
  const int info = CommRxData(zm_rx_buffer, kRxBufferSize - 1, len, end);
  if (info == ZM_ABORT || info == ZM_HEADER)
    return info;
  if (info < 0) {
    CommTxZNak();
    return info;
  }
  if (end == ZCRCQ || end == ZCRCW)
    CommTxPosHeader(ZACK, 0);
  zm_rx_buffer[len] = 0; // the text ends inside the buffer whatever was sent

  const char *received = reinterpret_cast<const char *>(zm_rx_buffer);
  const std::size_t nameLength = std::strlen(received);
  if (nameLength == 0 || nameLength > kMaxName)
    return Skip();
  std::string name(received, nameLength);
  if (junk_pathnames) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
      name.erase(0, slash + 1);
  }
  long size = -1, mtime = -1;
  unsigned long crc = 0;
  if (nameLength < len)
    ParseInformation(received + nameLength + 1, size, mtime, crc);
  current_file_size = size;

  if (ForbiddenName(name))
    return Skip();
  if (skipCheck && size >= 0 && SameFileThere(name.c_str(), size, crc))
    return Skip();
  // The name must lead to a file on the panel's drives (the file layer
  // refuses anything that leaves them) that may be written.
  if (!junk_pathnames && !make_directories(name.c_str()))
    return Skip();
  if (!Writable(name.c_str()))
    return Skip();
  const std::string temporary = TemporaryName(name);
  FILE *file = temporary.empty() ? nullptr : dos_fopen(temporary.c_str(), "wb");
  if (!file)
    return Skip();

  gFilePosition = 0;
  int failures = 0;
  int result;
  for (;;) {
    const std::uint32_t before = gFilePosition;
    result = receive_file_data(file);
    if (result == ZEOF || result == ZM_ABORT || result == ZM_RESTART)
      break;
    if (gFilePosition != before)
      failures = 0; // failures count in a row
    if (++failures >= kMaxFailures) {
      result = ZM_ABORT;
      break;
    }
  }
  const bool written = std::fclose(file) == 0;
  if (result != ZEOF || !written) {
    dos_remove(temporary.c_str());
    return result == ZM_RESTART ? ZM_RESTART : ZM_ABORT;
  }
  if (mtime >= 0) {
    _utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    _utime(temporary.c_str(), &times);
  }
  if (!MoveFileEx(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    dos_remove(temporary.c_str());
    return ZM_ABORT;
  }
  return 0;
}
