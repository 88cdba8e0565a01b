// A session's transfers: listings (with "*" and "?" patterns), RETR from a
// restart point, and STOR or APPE through a temporary file that takes the
// target's place only once the upload is complete.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/dos_files.h"
#include "host/kernel/dos_find.h"
#include "host/kernel/dos_wildcard.h"
#include "host/net/ftp_listing.h"
#include "host/net/ftp_session.h"

namespace host::net::ftp {
namespace {

constexpr std::size_t kTransferChunk = 128 * 1024;

bool WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::int32_t Count(std::uint64_t bytes) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(bytes, INT32_MAX));
}

// Copies the first count bytes of a file into to; false when the file has
// fewer or cannot be read.
bool CopyStart(const std::string &dos, std::uint64_t count, int to) {
  if (count == 0)
    return true;
  host::dos::OpenMode mode;
  mode.read = true;
  int from = -1;
  bool existed = false;
  if (host::dos::OpenFile(dos.c_str(), mode, from, existed) != ERROR_SUCCESS)
    return false;
  std::vector<char> buffer(kTransferChunk);
  while (count > 0) {
    const ssize_t got = ::read(from, buffer.data(), std::min<std::uint64_t>(count, buffer.size()));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || !WriteAll(to, buffer.data(), static_cast<std::size_t>(got)))
      break;
    count -= static_cast<std::uint64_t>(got);
  }
  ::close(from);
  return count == 0;
}

} // namespace

bool Session::List(const std::string &argument, bool names) {
  std::string path = argument;
  // Options of Unix ls ("-a", "-la") some clients send.
  while (!path.empty() && path[0] == '-') {
    const std::size_t space = path.find(' ');
    path = space == std::string::npos ? "" : path.substr(space + 1);
  }
  // A pattern in the last name ("*.bin", "data/?.txt") lists what matches
  // it in that folder, by the rules the panel's file system searches with;
  // NLST gives the names with the folder as the client wrote it, so that
  // they can be fetched as they stand.
  FtpNames wanted;
  std::string pattern, prefix;
  if (ApplyPath(folder_, path, wanted) && !wanted.empty() &&
      host::dos::HasWildcards(wanted.back())) {
    pattern = wanted.back();
    wanted.pop_back();
    const std::size_t cut = path.find_last_of("/\\");
    prefix = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    path = FtpPath(wanted);
  }
  FtpNames found;
  if (!Existing(path, pattern.empty() ? Want::Any : Want::Folder, found))
    return true;
  const std::string dos = DosPath(found);
  host::dos::FileInfo info;
  if (host::dos::GetInfo(dos.c_str(), info) != ERROR_SUCCESS && !found.empty())
    return Reply(550, "No such file or folder."), true;
  const std::int64_t now = host::ClockWallMs() / 1000;
  std::string text;
  auto add = [&](const host::dos::FileInfo &entry) {
    text += names ? prefix + entry.name + "\r\n" : ListLine(entry, now);
  };
  if (found.empty() || (info.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::shared_ptr<host::dos::Search> search;
    const std::string searchPattern =
        dos + (dos.back() == '\\' ? "" : "\\") + (pattern.empty() ? "*.*" : pattern);
    if (host::dos::Search::Start(searchPattern.c_str(), search) == ERROR_SUCCESS)
      for (host::dos::FileInfo entry; search->Next(entry);)
        if (entry.name != "." && entry.name != ".." && !Hidden(entry.name, entry.attributes))
          add(entry);
  } else {
    add(info);
  }
  if (!OpenData("Opening ASCII mode data connection for file list."))
    return true;
  const bool sent = SendData(text.data(), text.size());
  record_.Transferred = sent ? Count(text.size()) : 0;
  return EndTransfer(sent, 426, "Connection closed; transfer aborted.");
}

bool Session::Retrieve(const std::string &argument, std::uint64_t restart) {
  FtpNames names;
  if (!Existing(argument, Want::File, names))
    return true;
  host::dos::OpenMode mode;
  mode.read = true;
  int file = -1;
  bool existed = false;
  struct stat64 status {};
  if (host::dos::OpenFile(DosPath(names).c_str(), mode, file, existed) != ERROR_SUCCESS ||
      fstat64(file, &status) != 0) {
    if (file >= 0)
      ::close(file);
    return Reply(550, "Can't open file."), true;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (restart > size || lseek64(file, static_cast<off64_t>(restart), SEEK_SET) < 0) {
    ::close(file);
    return Reply(554, "Restart point beyond the end of the file."), true;
  }
  if (!OpenData(std::string("Opening ") + (binary_ ? "BINARY" : "ASCII") +
                " mode data connection for " + names.back() + " (" +
                std::to_string(size - restart) + " bytes).")) {
    ::close(file);
    return true;
  }
  std::vector<char> buffer(kTransferChunk);
  std::uint64_t moved = 0;
  bool readFailed = false, sendFailed = false;
  while (!AbortAskedNow()) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      readFailed = got < 0;
      break;
    }
    if (!SendData(buffer.data(), static_cast<std::size_t>(got))) {
      sendFailed = true;
      break;
    }
    moved += static_cast<std::uint64_t>(got);
    record_.Transferred = Count(moved);
  }
  ::close(file);
  if (readFailed)
    return EndTransfer(false, 451, "Local error in reading file.");
  return EndTransfer(!sendFailed, 426, "Connection closed; transfer aborted.");
}

bool Session::Store(const std::string &argument, bool append, std::uint64_t restart) {
  FtpNames target;
  if (!NewPath(argument, target))
    return true;
  const std::string targetDos = DosPath(target);
  host::dos::FileInfo info;
  const bool exists = host::dos::GetInfo(targetDos.c_str(), info) == ERROR_SUCCESS;
  if (exists && (info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return Reply(550, "Can't replace a folder or a read-only file."), true;
  // What of the old file stays before the upload: all of it for APPE, the
  // bytes before the restart point for STOR.
  const std::uint64_t keep = append ? (exists ? info.size : 0) : restart;
  if (keep > (exists ? info.size : 0))
    return Reply(554, "Restart point beyond the end of the file."), true;

  // The upload goes to a file of its own beside the target, which takes the
  // target's place only once it is complete: a cut upload leaves the old file.
  FtpNames temporary = target;
  std::string temporaryDos;
  int file = -1;
  host::dos::OpenMode mode;
  mode.write = true;
  mode.disposition = host::dos::Disposition::CreateNew;
  for (unsigned n = 0; n < 100 && file < 0; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "~FT%05u.TMP", (record_.Session * 100 + n) % 100000);
    temporary.back() = name;
    temporaryDos = DosPath(temporary);
    bool existed = false;
    const DWORD error = host::dos::OpenFile(temporaryDos.c_str(), mode, file, existed);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_EXISTS)
      break;
  }
  if (file < 0)
    return Reply(550, "Can't create file."), true;
  if (!CopyStart(targetDos, keep, file)) {
    ::close(file);
    host::dos::RemoveFile(temporaryDos.c_str());
    return Reply(451, "Local error in reading file."), true;
  }
  if (!OpenData("Opening " + std::string(binary_ ? "BINARY" : "ASCII") +
                " mode data connection for " + target.back() + ".")) {
    ::close(file);
    host::dos::RemoveFile(temporaryDos.c_str());
    return true;
  }
  std::vector<char> buffer(kTransferChunk);
  std::uint64_t moved = 0;
  int failCode = 0;
  std::string failText;
  for (;;) {
    if (AbortAskedNow()) {
      failCode = 426;
      break;
    }
    const ssize_t got = ::recv(data_, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      if (!WriteAll(file, buffer.data(), static_cast<std::size_t>(got))) {
        failCode = 451;
        failText = "Local error in writing file.";
        break;
      }
      moved += static_cast<std::uint64_t>(got);
      record_.Transferred = Count(moved);
      continue;
    }
    if (got == 0) {
      // A client that went away altogether did not finish its upload, even
      // when the end of its data connection looks like a regular end.
      pollfd control = {control_, POLLRDHUP, 0};
      if (::poll(&control, 1, 0) > 0 && (control.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        failCode = 426;
        failText = "Connection closed; transfer aborted.";
      }
      break;
    }
    if (errno == EINTR)
      continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
        Await(data_, POLLIN, host::ClockNowMs() + settings_.dataMs) == Waited::Ready)
      continue;
    failCode = 426;
    failText = "Connection closed; transfer aborted.";
    break;
  }
  if (::close(file) != 0 && failCode == 0) {
    failCode = 451;
    failText = "Local error in writing file.";
  }
  // The new file is what the old one was to a reader: hidden stays hidden.
  if (failCode == 0 && exists && (info.attributes & kConcealedAttributes))
    host::dos::SetAttributes(temporaryDos.c_str(),
                             (info.attributes & kConcealedAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  if (failCode == 0 &&
      host::dos::MovePath(temporaryDos.c_str(), targetDos.c_str(), true) != ERROR_SUCCESS) {
    failCode = 550;
    failText = "Can't replace file.";
  }
  if (failCode != 0)
    host::dos::RemoveFile(temporaryDos.c_str());
  return EndTransfer(failCode == 0, failCode, failText);
}

} // namespace host::net::ftp
