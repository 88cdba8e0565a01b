/*
 * Runs one client's control connection from greeting to close. Run reads a line, splits it, passes
 * it to Execute and then logs the request record; Execute sees to the reply and returns false when
 * the session must end. Commands pass a chain of gates: known verb, login, then superuser level
 * for changes. Path arguments go through Existing or NewPath, which send the 550 reply themselves,
 * so callers just return. Fields such as level_, folder_, restart_ and renamePending_ carry state
 * from one command to the next.
 */
#include "host/net/ftp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "host/kernel/clock.h"
#include "host/kernel/dos_files.h"
#include "host/kernel/dos_path.h"
#include "host/net/ftp_arguments.h"
#include "host/net/ftp_command_line.h"
#include "host/net/ftp_listing.h"
#include "host/net/ftp_socket.h"

namespace host::net::ftp {
namespace {

// Compares exactly, so the verb must already be upper case. A verb added here also needs its own
// branch in Execute, where whatever is left over at the end is treated as RNTO.
bool Known(const std::string &verb) {
  static const char *const kVerbs[] = {"USER", "PASS", "QUIT", "NOOP", "SYST", "FEAT", "PWD",
                                       "CWD",  "CDUP", "TYPE", "PASV", "EPSV", "PORT", "EPRT",
                                       "LIST", "NLST", "RETR", "STOR", "APPE", "REST", "ABOR",
                                       "SIZE", "MDTM", "DELE", "MKD",  "RMD",  "RNFR", "RNTO"};
  for (const char *known : kVerbs)
    if (verb == known)
      return true;
  return false;
}

} // namespace

// The session owns control and closes it in its destructor; settings and stopFd are borrowed and
// must outlive it. A failed address lookup leaves the matching fields at zero.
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
  loginDeadline_ = host::ClockNowMs() + settings_.loginMs;
  // ABOR may come as urgent data (ftplib sends it so): its last byte must
  // stay in the line instead of going out of band.
  const int on = 1;
  ::setsockopt(control_, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

Session::~Session() {
  CloseData();
  ForgetDataPort();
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
    // Sent directly and without waiting: a client that doesn't read must not hold up the stop,
    // which waits for this thread.
    if (got == Line::Stopped) {
      static const char kClosing[] = "421 Service closing control connection.\r\n";
      (void)!::send(control_, kClosing, sizeof kClosing - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      return;
    }
    if (got == Line::Idle) {
      Reply(421, "Timeout: closing control connection.");
      return;
    }
    if (got == Line::LoginTime) {
      Reply(421, "Login time exceeded: closing control connection.");
      return;
    }
    // The record is reused, so the last request's reply and byte count are cleared first. Describe
    // runs before Execute for records logged while a request is under way, and again after it
    // because USER and PASS change user and level.
    record_.Transferred = 0;
    Field(record_.Reply, "");
    Describe();
    bool keep = true;
    if (got == Line::TooLong) {
      Field(record_.Command, "");
      Reply(500, "Command line too long.");
    } else {
      CommandLine command = SplitCommand(line);
      // A password never leaves the session in clear.
      Field(record_.Command, command.verb == "PASS" ? std::string("PASS ****") : line);
      keep = Execute(command.verb, command.argument);
      if (command.verb == "PASS") {
        std::fill(line.begin(), line.end(), '\0');
        std::fill(command.argument.begin(), command.argument.end(), '\0');
      }
    }
    Describe();
    Log();
    if (!keep)
      return;
  }
}

// Returns one line without its CR LF; further lines already received stay in buffer_ for the next
// call. The deadline is fixed on entry, so a client sending single bytes does not extend it. With
// the defaults, a client that connects at 0 s and hasn't logged in has until 30 s, not 300 s.
Session::Line Session::ReadLine(std::string &line) {
  const std::uint64_t idle = host::ClockNowMs() + settings_.idleMs;
  // Commands do not put off the login time: a client that never logs in
  // gives its place back.
  const bool login = !LoggedIn() && loginDeadline_ < idle;
  const std::uint64_t deadline = login ? loginDeadline_ : idle;
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      // When discarding_ is set, the start of this line was already dropped, so the rest up to the
      // line feed gives one TooLong and isn't run as a command.
      if (discarding_ || line.size() > kMaxCommandLine) {
        discarding_ = false;
        return Line::TooLong;
      }
      return Line::Command;
    }
    // 512 bytes and a CR may wait here for their LF, so 513 are allowed; at 514 the line is too
    // long. Clearing the buffer keeps an endless line from using up memory.
    if (buffer_.size() > kMaxCommandLine + 1) {
      discarding_ = true;
      buffer_.clear();
    }
    const Waited waited = WaitSocket(control_, POLLIN, deadline, stopFd_);
    if (waited == Waited::Deadline)
      return login ? Line::LoginTime : Line::Idle;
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

// Sends lines first as they are, so they need their own CR LF, but records only the final line.
// False means that the send failed.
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

// Returns false for QUIT, after too many failed logins or when a handler it calls does. The form
// "return Reply(...), true" discards the send's result, so a failed send doesn't end the session
// here.
bool Session::Execute(const std::string &verb, const std::string &argument) {
  // Taken and cleared before anything else, so any other command between RNFR and RNTO, even an
  // unknown one, cancels the rename.
  const bool renamePending = renamePending_;
  renamePending_ = false;
  // A restart point holds for the command right after REST only.
  const std::uint64_t restart = restart_;
  restart_ = 0;
  if (!Known(verb))
    return Reply(502, "Command not implemented."), true;
  // USER drops the current login at once. Before a login it leaves the deadline alone, so
  // repeating USER buys no more time.
  if (verb == "USER") {
    // A new login starts a new login time.
    if (LoggedIn())
      loginDeadline_ = host::ClockNowMs() + settings_.loginMs;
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
    return ReplyLines(
               "211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n",
               211, "End"),
           true;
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
  // After EPSV ALL the client relies on EPSV alone (RFC 2428), often for a
  // middlebox that would not pass another set-up.
  if (epsvAll_ && (verb == "PASV" || verb == "PORT" || verb == "EPRT"))
    return Reply(503, verb + " not allowed after EPSV ALL."), true;
  if (verb == "PASV" || verb == "EPSV")
    return Passive(verb == "EPSV", argument);
  if (verb == "PORT" || verb == "EPRT")
    return Active(verb == "EPRT", argument);
  if (verb == "ABOR") {
    // Nothing is under way between commands: what was set up for a data
    // connection goes.
    ForgetDataPort();
    return Reply(226, "ABOR command successful."), true;
  }
  if (verb == "REST") {
    std::uint64_t point = 0;
    if (!ParseDecimal(argument, INT64_MAX, point))
      return Reply(501, "Bad restart point."), true;
    restart_ = point;
    return Reply(350, "Restarting at " + argument + ". Send STOR or RETR to go on."), true;
  }
  if (verb == "LIST" || verb == "NLST")
    return List(argument, verb == "NLST");
  if (verb == "RETR")
    return Retrieve(argument, restart);
  if (verb == "SIZE" || verb == "MDTM") {
    if (!Existing(argument, Want::File, names))
      return true;
    host::dos::FileInfo info;
    if (host::dos::GetInfo(DosPath(names).c_str(), info) != ERROR_SUCCESS)
      return Reply(550, "No such file."), true;
    return Reply(213, verb == "SIZE" ? std::to_string(info.size) : MdtmTime(info.write)), true;
  }
  // Everything below changes the tree and is for superusers; a new read-only command belongs above
  // this line.
  if (!MayChange())
    return Reply(550, "Permission denied."), true;
  if (verb == "STOR" || verb == "APPE")
    return Store(argument, verb == "APPE", restart);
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

// Without a callback every login is refused. Levels 1 to 3 are accepted, other values are not.
// Clearing userGiven_ means that each PASS needs a new USER before it.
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
  // With a limit of 3, the first two failures give 1 < 3 and 2 < 3 and the session goes on; the
  // third gives 3 < 3, which is false, and ends it. A successful login resets the count.
  return ++failures_ < settings_.maxLoginFailures;
}

bool Session::Hidden(const std::string &name, DWORD attributes) const {
  if (level_ == kFtpLevelSuperuser)
    return false;
  if (attributes & kConcealedAttributes)
    return true;
  // By name: a secret stays a secret whatever wrote or replaced its file.
  for (const std::string &secret : settings_.secretFiles)
    if (strcasecmp(name.c_str(), secret.c_str()) == 0)
      return true;
  return false;
}

// Checks every level of the path, since a hidden folder must hide what lies in it: {"a", "b"}
// tests C:\a, then C:\a\b. What can't be looked up counts as concealed; the root, an empty list,
// does not.
bool Session::Concealed(const FtpNames &names) const {
  if (level_ == kFtpLevelSuperuser)
    return false;
  FtpNames prefix;
  for (const std::string &name : names) {
    prefix.push_back(name);
    host::dos::FileInfo info;
    if (host::dos::GetInfo(DosPath(prefix).c_str(), info) != ERROR_SUCCESS ||
        Hidden(name, info.attributes))
      return true;
  }
  return false;
}

// Hidden objects get the same reply as missing ones, so the reply doesn't tell a client that they
// exist. The check uses found.names instead of the client's spelling. The caller's names are
// written only on success.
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

// Doesn't check whether the object exists; for MKD and RNTO the DOS call that follows decides
// that. The root is refused, since it has no name to create. Unlike Existing, it may change names
// even when it fails.
bool Session::NewPath(const std::string &argument, FtpNames &names) {
  host::dos::HostPath found;
  if (!ApplyPath(folder_, argument, names) || names.empty() ||
      host::dos::Resolve(DosPath(names).c_str(), found) != ERROR_SUCCESS) {
    Reply(550, "Bad path.");
    return false;
  }
  return true;
}

// Needs an accepted RNFR, whose resolved path waits in renameFrom_. Returns true in every case, as
// a failed rename doesn't end the session.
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
