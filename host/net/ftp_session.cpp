#include "host/net/ftp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/dos_files.h"
#include "host/kernel/dos_find.h"
#include "host/kernel/dos_path.h"
#include "host/net/ftp_listing.h"
#include "host/net/ftp_socket.h"

namespace host::net::ftp {
namespace {

constexpr std::size_t kTransferChunk = 128 * 1024;
constexpr DWORD kConcealed = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Copies text into a fixed field, cut to fit, NUL-terminated.
template <std::size_t N> void Field(char (&field)[N], const std::string &text) {
  const std::size_t size = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), size);
  std::memset(field + size, 0, N - size);
}

std::string Upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The X forms of RFC 775 that RFC 959 lists as synonyms.
std::string Canonical(const std::string &verb) {
  static const char *const kSynonyms[][2] = {
      {"XPWD", "PWD"}, {"XCWD", "CWD"}, {"XCUP", "CDUP"}, {"XMKD", "MKD"}, {"XRMD", "RMD"}};
  for (const auto &synonym : kSynonyms)
    if (verb == synonym[0])
      return synonym[1];
  return verb;
}

bool Known(const std::string &verb) {
  static const char *const kVerbs[] = {"USER", "PASS", "QUIT", "NOOP", "SYST", "FEAT", "PWD",
                                       "CWD",  "CDUP", "TYPE", "PASV", "EPSV", "PORT", "EPRT",
                                       "LIST", "NLST", "RETR", "STOR", "SIZE", "MDTM", "DELE",
                                       "MKD",  "RMD",  "RNFR", "RNTO"};
  for (const char *known : kVerbs)
    if (verb == known)
      return true;
  return false;
}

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

} // namespace

Session::Session(const Settings &settings, int stopFd, int control, DWORD number)
    : settings_(settings), stopFd_(stopFd), control_(control) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(control_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
    localAddress_ = address.sin_addr.s_addr;
  size = sizeof address;
  if (::getpeername(control_, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
    peerAddress_ = address.sin_addr.s_addr;
    record_.ClientPort = ntohs(address.sin_port);
  }
  record_.ClientAddress = peerAddress_;
  record_.Session = number;
}

Session::~Session() {
  CloseData();
  if (passive_ >= 0)
    ::close(passive_);
  ::close(control_);
}

void Session::Run() {
  if (!Reply(220, settings_.serverName + " ready."))
    return;
  for (;;) {
    std::string line;
    const Line got = ReadLine(line);
    if (got == Line::Closed)
      return;
    if (got == Line::Stopped) {
      static const char kClosing[] = "421 Service closing control connection.\r\n";
      (void)!::send(control_, kClosing, sizeof kClosing - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      return;
    }
    if (got == Line::Idle) {
      Reply(421, "Timeout: closing control connection.");
      return;
    }
    record_.Transferred = 0;
    Field(record_.Reply, "");
    Describe();
    bool keep = true;
    if (got == Line::TooLong) {
      Field(record_.Command, "");
      Reply(500, "Command line too long.");
    } else {
      const std::size_t space = line.find(' ');
      const std::string verb = Canonical(Upper(line.substr(0, space)));
      const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
      // A password never leaves the session in clear.
      Field(record_.Command, verb == "PASS" ? std::string("PASS ****") : line);
      keep = Execute(verb, argument);
      if (verb == "PASS")
        std::fill(line.begin(), line.end(), '\0');
    }
    Describe();
    Log();
    if (!keep)
      return;
  }
}

Session::Line Session::ReadLine(std::string &line) {
  const std::uint64_t deadline = host::ClockNowMs() + settings_.idleMs;
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (discarding_ || line.size() > kMaxCommandLine) {
        discarding_ = false;
        return Line::TooLong;
      }
      return Line::Command;
    }
    if (buffer_.size() > kMaxCommandLine + 1) {
      discarding_ = true;
      buffer_.clear();
    }
    const Waited waited = WaitSocket(control_, POLLIN, deadline, stopFd_);
    if (waited == Waited::Deadline)
      return Line::Idle;
    if (waited == Waited::Stopped)
      return Line::Stopped;
    char chunk[1024];
    const ssize_t got = ::recv(control_, chunk, sizeof chunk, 0);
    if (got == 0)
      return Line::Closed;
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      return Line::Closed;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool Session::Reply(int code, const std::string &text) {
  return ReplyLines("", code, text);
}

bool Session::ReplyLines(const std::string &lines, int code, const std::string &last) {
  const std::string reply = std::to_string(code) + " " + last;
  Field(record_.Reply, reply);
  const std::string wire = lines + reply + "\r\n";
  return SendAll(control_, wire.data(), wire.size(), settings_.dataMs, stopFd_);
}

void Session::Describe() {
  Field(record_.User, user_);
  record_.Level = static_cast<DWORD>(LoggedIn() ? level_ : kFtpLevelRefused);
}

void Session::Log() {
  if (settings_.log)
    settings_.log(&record_);
}

bool Session::Execute(const std::string &verb, const std::string &argument) {
  const bool renamePending = renamePending_;
  renamePending_ = false;
  if (!Known(verb))
    return Reply(502, "Command not implemented."), true;
  if (verb == "USER") {
    user_ = argument;
    userGiven_ = true;
    level_ = kFtpLevelRefused;
    return Reply(331, "Password required."), true;
  }
  if (verb == "PASS") {
    if (!userGiven_)
      return Reply(503, "Login with USER first."), true;
    return Login(argument);
  }
  if (verb == "QUIT") {
    Reply(221, "Goodbye.");
    return false;
  }
  if (verb == "NOOP")
    return Reply(200, "NOOP ok."), true;
  if (verb == "SYST")
    return Reply(215, "UNIX Type: L8"), true;
  if (verb == "FEAT")
    return ReplyLines("211-Features:\r\n EPSV\r\n MDTM\r\n PASV\r\n SIZE\r\n", 211, "End"), true;
  if (!LoggedIn())
    return Reply(530, "Please login with USER and PASS."), true;

  FtpNames names;
  if (verb == "PWD")
    return Reply(257, "\"" + FtpPath(folder_, true) + "\" is the current folder."), true;
  if (verb == "CWD" || verb == "CDUP") {
    if (Existing(verb == "CWD" ? argument : "..", Want::Folder, names)) {
      folder_ = names;
      Reply(250, "Folder changed to " + FtpPath(folder_) + ".");
    }
    return true;
  }
  if (verb == "TYPE") {
    const std::string type = Upper(argument);
    if (type == "A" || type == "A N")
      binary_ = false;
    else if (type == "I" || type == "L 8")
      binary_ = true;
    else
      return Reply(504, "Type not supported."), true;
    return Reply(200, std::string("Type set to ") + (binary_ ? "I." : "A.")), true;
  }
  if (verb == "PASV" || verb == "EPSV")
    return Passive(verb == "EPSV", argument);
  if (verb == "PORT" || verb == "EPRT")
    return Reply(502, "Passive mode only: use PASV or EPSV."), true;
  if (verb == "LIST" || verb == "NLST")
    return List(argument, verb == "NLST");
  if (verb == "RETR")
    return Retrieve(argument);
  if (verb == "SIZE" || verb == "MDTM") {
    if (!Existing(argument, Want::File, names))
      return true;
    host::dos::FileInfo info;
    if (host::dos::GetInfo(DosPath(names).c_str(), info) != ERROR_SUCCESS)
      return Reply(550, "No such file."), true;
    return Reply(213, verb == "SIZE" ? std::to_string(info.size) : MdtmTime(info.write)), true;
  }
  if (!MayChange())
    return Reply(550, "Permission denied."), true;
  if (verb == "STOR")
    return Store(argument);
  if (verb == "DELE") {
    if (Existing(argument, Want::File, names)) {
      if (host::dos::RemoveFile(DosPath(names).c_str()) == ERROR_SUCCESS)
        Reply(250, "File deleted.");
      else
        Reply(550, "Can't delete file.");
    }
    return true;
  }
  if (verb == "MKD") {
    if (NewPath(argument, names)) {
      if (host::dos::MakeFolder(DosPath(names).c_str()) == ERROR_SUCCESS)
        Reply(257, "\"" + FtpPath(names, true) + "\" created.");
      else
        Reply(550, "Can't create folder.");
    }
    return true;
  }
  if (verb == "RMD") {
    if (Existing(argument, Want::Folder, names)) {
      if (!names.empty() && host::dos::RemoveFolder(DosPath(names).c_str()) == ERROR_SUCCESS)
        Reply(250, "Folder removed.");
      else
        Reply(550, "Can't remove folder.");
    }
    return true;
  }
  if (verb == "RNFR") {
    if (!Existing(argument, Want::Any, names))
      return true;
    if (names.empty())
      return Reply(550, "Can't rename the root."), true;
    renameFrom_ = names;
    renamePending_ = true;
    return Reply(350, "Ready for RNTO."), true;
  }
  // RNTO
  if (!renamePending)
    return Reply(503, "RNFR required first."), true;
  return Rename(argument);
}

bool Session::Login(const std::string &password) {
  const int level = settings_.login
                        ? settings_.login(user_.c_str(), password.c_str(), peerAddress_, 0)
                        : kFtpLevelRefused;
  userGiven_ = false;
  if (level >= kFtpLevelRestricted && level <= kFtpLevelSuperuser) {
    level_ = level;
    failures_ = 0;
    folder_.clear();
    Reply(230, "User logged in.");
    return true;
  }
  level_ = kFtpLevelRefused;
  Reply(530, "Login incorrect.");
  return ++failures_ < settings_.maxLoginFailures;
}

bool Session::Concealed(const FtpNames &names) const {
  if (level_ == kFtpLevelSuperuser)
    return false;
  FtpNames prefix;
  for (const std::string &name : names) {
    prefix.push_back(name);
    host::dos::FileInfo info;
    if (host::dos::GetInfo(DosPath(prefix).c_str(), info) != ERROR_SUCCESS ||
        (info.attributes & kConcealed))
      return true;
  }
  return false;
}

bool Session::Existing(const std::string &argument, Want want, FtpNames &names) {
  FtpNames wanted;
  host::dos::HostPath found;
  if (!ApplyPath(folder_, argument, wanted) ||
      host::dos::Resolve(DosPath(wanted).c_str(), found) != ERROR_SUCCESS ||
      !(found.exists || found.IsRoot()) || Concealed(found.names)) {
    Reply(550, "No such file or folder.");
    return false;
  }
  const bool folder = found.IsRoot() || found.IsFolder();
  if (want == Want::File && folder) {
    Reply(550, "Not a plain file.");
    return false;
  }
  if (want == Want::Folder && !folder) {
    Reply(550, "Not a folder.");
    return false;
  }
  names = found.names;
  return true;
}

bool Session::NewPath(const std::string &argument, FtpNames &names) {
  host::dos::HostPath found;
  if (!ApplyPath(folder_, argument, names) || names.empty() ||
      host::dos::Resolve(DosPath(names).c_str(), found) != ERROR_SUCCESS) {
    Reply(550, "Bad path.");
    return false;
  }
  return true;
}

bool Session::Passive(bool extended, const std::string &argument) {
  CloseData();
  if (passive_ >= 0) {
    ::close(passive_);
    passive_ = -1;
  }
  if (extended && Upper(argument) == "ALL")
    return Reply(200, "EPSV ALL ok."), true;
  if (extended && !argument.empty() && argument != "1")
    return Reply(522, "Network protocol not supported, use (1)"), true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = localAddress_;
  socklen_t size = sizeof address;
  passive_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (passive_ < 0 || ::bind(passive_, reinterpret_cast<sockaddr *>(&address), sizeof address) ||
      ::listen(passive_, 1) ||
      ::getsockname(passive_, reinterpret_cast<sockaddr *>(&address), &size)) {
    if (passive_ >= 0)
      ::close(passive_);
    passive_ = -1;
    return Reply(425, "Can't open passive connection."), true;
  }
  const unsigned port = ntohs(address.sin_port);
  if (extended)
    return Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)"), true;
  const std::uint32_t host = ntohl(localAddress_);
  char text[80];
  std::snprintf(text, sizeof text, "Entering Passive Mode (%u,%u,%u,%u,%u,%u).", host >> 24,
                (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF, port >> 8, port & 0xFF);
  return Reply(227, text), true;
}

bool Session::OpenData(const std::string &opening) {
  if (passive_ < 0) {
    Reply(425, "Use PASV or EPSV first.");
    return false;
  }
  const std::uint64_t deadline = host::ClockNowMs() + settings_.dataMs;
  while (data_ < 0) {
    const Waited waited = WaitSocket(passive_, POLLIN, deadline, stopFd_);
    if (waited != Waited::Ready) {
      ::close(passive_);
      passive_ = -1;
      if (waited == Waited::Deadline)
        Reply(425, "Can't open data connection.");
      return false;
    }
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(passive_, reinterpret_cast<sockaddr *>(&peer), &size,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Only the client of this session may take its data connection.
    if (peer.sin_addr.s_addr != peerAddress_) {
      ::close(fd);
      continue;
    }
    data_ = fd;
  }
  ::close(passive_);
  passive_ = -1;
  Reply(150, opening);
  Log();
  return true;
}

void Session::CloseData() {
  if (data_ >= 0)
    ::close(data_);
  data_ = -1;
}

bool Session::EndTransfer(bool moved, int failCode, const std::string &failText) {
  CloseData();
  if (moved)
    Reply(226, "Transfer complete.");
  else
    Reply(failCode, failText);
  return true;
}

bool Session::List(const std::string &argument, bool names) {
  std::string path = argument;
  // Options of Unix ls ("-a", "-la") some clients send.
  while (!path.empty() && path[0] == '-') {
    const std::size_t space = path.find(' ');
    path = space == std::string::npos ? "" : path.substr(space + 1);
  }
  FtpNames found;
  if (!Existing(path, Want::Any, found))
    return true;
  const std::string dos = DosPath(found);
  host::dos::FileInfo info;
  if (host::dos::GetInfo(dos.c_str(), info) != ERROR_SUCCESS && !found.empty())
    return Reply(550, "No such file or folder."), true;
  const std::int64_t now = host::ClockWallMs() / 1000;
  std::string text;
  auto add = [&](const host::dos::FileInfo &entry) {
    text += names ? entry.name + "\r\n" : ListLine(entry, now);
  };
  if (found.empty() || (info.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::shared_ptr<host::dos::Search> search;
    const std::string pattern = dos + (dos.back() == '\\' ? "*.*" : "\\*.*");
    if (host::dos::Search::Start(pattern.c_str(), search) == ERROR_SUCCESS)
      for (host::dos::FileInfo entry; search->Next(entry);)
        if (entry.name != "." && entry.name != ".." &&
            (level_ == kFtpLevelSuperuser || !(entry.attributes & kConcealed)))
          add(entry);
  } else {
    add(info);
  }
  if (!OpenData("Opening ASCII mode data connection for file list."))
    return true;
  const bool sent = SendAll(data_, text.data(), text.size(), settings_.dataMs, stopFd_);
  record_.Transferred = sent ? Count(text.size()) : 0;
  return EndTransfer(sent, 426, "Connection closed; transfer aborted.");
}

bool Session::Retrieve(const std::string &argument) {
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
  if (!OpenData(std::string("Opening ") + (binary_ ? "BINARY" : "ASCII") +
                " mode data connection for " + names.back() + " (" +
                std::to_string(status.st_size) + " bytes).")) {
    ::close(file);
    return true;
  }
  std::vector<char> buffer(kTransferChunk);
  std::uint64_t moved = 0;
  bool readFailed = false, sendFailed = false;
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      readFailed = got < 0;
      break;
    }
    if (!SendAll(data_, buffer.data(), static_cast<std::size_t>(got), settings_.dataMs, stopFd_)) {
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

bool Session::Store(const std::string &argument) {
  FtpNames target;
  if (!NewPath(argument, target))
    return true;
  const std::string targetDos = DosPath(target);
  host::dos::FileInfo info;
  if (host::dos::GetInfo(targetDos.c_str(), info) == ERROR_SUCCESS &&
      (info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return Reply(550, "Can't replace a folder or a read-only file."), true;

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
        WaitSocket(data_, POLLIN, host::ClockNowMs() + settings_.dataMs, stopFd_) == Waited::Ready)
      continue;
    failCode = 426;
    failText = "Connection closed; transfer aborted.";
    break;
  }
  if (::close(file) != 0 && failCode == 0) {
    failCode = 451;
    failText = "Local error in writing file.";
  }
  if (failCode == 0 &&
      host::dos::MovePath(temporaryDos.c_str(), targetDos.c_str(), true) != ERROR_SUCCESS) {
    failCode = 550;
    failText = "Can't replace file.";
  }
  if (failCode != 0)
    host::dos::RemoveFile(temporaryDos.c_str());
  return EndTransfer(failCode == 0, failCode, failText);
}

bool Session::Rename(const std::string &to) {
  FtpNames target;
  if (!NewPath(to, target))
    return true;
  const DWORD error = host::dos::MovePath(DosPath(renameFrom_).c_str(), DosPath(target).c_str());
  if (error == ERROR_SUCCESS)
    Reply(250, "Rename successful.");
  else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
    Reply(550, "Target exists.");
  else
    Reply(550, "Rename failed.");
  return true;
}

} // namespace host::net::ftp
