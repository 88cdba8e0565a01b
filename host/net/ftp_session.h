#pragma once
// One FTP session: the control connection's commands, its login, folder,
// passive data connection and transfers. It runs on its own thread until
// QUIT, the client goes, it stays idle too long, logins fail too often or
// the server stops.

#include <cstdint>
#include <string>

#include "host/net/ftp_paths.h"
#include "host/net/ftp_server.h"

namespace host::net::ftp {

// The configuration block with the library's defaults in its zero fields.
struct Settings {
  std::string serverName;
  unsigned maxSessions = 8;
  std::uint64_t idleMs = 300000;
  std::uint64_t dataMs = 30000;
  unsigned maxLoginFailures = 3;
  FTPLOGCALLBACK log = nullptr;
  FTPLOGINCALLBACK login = nullptr;
};

// The longest command line taken, CR LF excluded; longer lines get 500.
constexpr std::size_t kMaxCommandLine = 512;

class Session {
public:
  // Takes the connected control socket (non-blocking); stopFd becomes
  // readable when the server stops.
  Session(const Settings &settings, int stopFd, int control, DWORD number);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  void Run();

private:
  enum class Line { Command, TooLong, Closed, Idle, Stopped };
  Line ReadLine(std::string &line);
  bool Reply(int code, const std::string &text);
  bool ReplyLines(const std::string &lines, int code, const std::string &last);
  // The record's user and level as they are now.
  void Describe();
  void Log();

  // One request; false ends the session.
  bool Execute(const std::string &verb, const std::string &argument);
  bool Login(const std::string &password);
  bool LoggedIn() const { return level_ >= kFtpLevelRestricted && level_ <= kFtpLevelSuperuser; }
  bool MayChange() const { return level_ == kFtpLevelSuperuser; }

  // An argument as an existing object the session may see (folder, file or
  // either), its names as on disk; false after the 550 reply.
  enum class Want { Any, File, Folder };
  bool Existing(const std::string &argument, Want want, FtpNames &names);
  // A path for a new object; false after the 550 reply.
  bool NewPath(const std::string &argument, FtpNames &names);
  bool Concealed(const FtpNames &names) const;

  bool Passive(bool extended, const std::string &argument);
  // Waits for the client's data connection; false after the 425 reply.
  bool OpenData(const std::string &opening);
  void CloseData();
  bool List(const std::string &argument, bool names);
  bool Retrieve(const std::string &argument);
  bool Store(const std::string &argument);
  bool Rename(const std::string &to);
  // The transfer's end: 226 or the reply for what failed.
  bool EndTransfer(bool moved, int failCode, const std::string &failText);

  const Settings &settings_;
  const int stopFd_;
  int control_;
  int passive_ = -1;
  int data_ = -1;
  std::uint32_t localAddress_ = 0, peerAddress_ = 0; // network order
  std::string buffer_;
  bool discarding_ = false;
  FtpRequestRecord record_{};
  std::string user_;
  bool userGiven_ = false;
  int level_ = kFtpLevelRefused;
  unsigned failures_ = 0;
  FtpNames folder_;
  bool renamePending_ = false;
  FtpNames renameFrom_;
  bool binary_ = false;
};

} // namespace host::net::ftp
