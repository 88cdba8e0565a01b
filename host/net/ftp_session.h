#pragma once
// One FTP session: the control connection's commands, its login, folder,
// data connection (passive or active) and transfers. It runs on its own
// thread until QUIT, the client goes, it stays idle or unlogged too long,
// logins fail too often or the server stops.

#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel/dos_attributes.h"
#include "host/kernel/win_types.h"
#include "host/net/ftp_paths.h"
#include "host/net/ftp_server.h"
#include "host/net/ftp_socket.h"

namespace host::net::ftp {

// The configuration block with the library's defaults in its zero fields.
struct Settings {
  std::string serverName;
  unsigned maxSessions = 8;
  std::uint64_t idleMs = 300000;
  std::uint64_t dataMs = 30000;
  std::uint64_t loginMs = 30000;
  unsigned maxLoginFailures = 3;
  std::vector<std::string> secretFiles;
  FTPLOGCALLBACK log = nullptr;
  FTPLOGINCALLBACK login = nullptr;
};

// Files and folders with these attributes are kept from sessions below
// superuser.
constexpr DWORD kConcealedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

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
  enum class Line { Command, TooLong, Closed, Idle, LoginTime, Stopped };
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
  // Whether an entry of this name and these attributes is kept from the
  // session's level.
  bool Hidden(const std::string &name, DWORD attributes) const;

  // Data connections (ftp_data_connection.cpp).
  bool Passive(bool extended, const std::string &argument);
  bool Active(bool extended, const std::string &argument);
  // Drops what PASV, EPSV, PORT or EPRT set up.
  void ForgetDataPort();
  // Opens the data connection that PASV, EPSV, PORT or EPRT set up (for
  // this transfer only) and sends the 150 reply; false after the reply for
  // what failed.
  bool OpenData(const std::string &opening);
  // Takes the client's connection on the passive port, or connects to the
  // port it named; waited tells why it failed.
  bool AcceptPassive(std::uint64_t deadline, Waited &waited);
  bool ConnectActive(std::uint64_t deadline, Waited &waited);
  void CloseData();
  // A wait of a transfer: the client may send ABOR meanwhile (Control).
  Waited Await(int fd, short events, std::uint64_t deadline);
  bool SendData(const char *data, std::size_t size);
  // Reads what the client sent during a transfer; true once it asked for
  // ABOR (which is then taken out of what waits to be read).
  bool AbortAsked();
  // Whether ABOR waits among the lines read but not yet run (it is then
  // taken out of them).
  bool AbortWaiting();
  // Polls the control connection between two steps of a transfer.
  bool AbortAskedNow();
  // The replies to an aborted transfer and to the ABOR that ended it.
  void ReplyAborted();
  // The transfer's end: 226 or the reply for what failed.
  bool EndTransfer(bool moved, int failCode, const std::string &failText);

  // Transfers (ftp_transfers.cpp).
  bool List(const std::string &argument, bool names);
  bool Retrieve(const std::string &argument, std::uint64_t restart);
  // STOR (from restart) or APPE.
  bool Store(const std::string &argument, bool append, std::uint64_t restart);
  bool Rename(const std::string &to);

  const Settings &settings_;
  const int stopFd_;
  int control_;
  int passive_ = -1;
  int data_ = -1;
  std::uint32_t localAddress_ = 0, peerAddress_ = 0; // network order
  // What PORT or EPRT named (activePort_ 0: nothing).
  std::uint32_t activeAddress_ = 0;
  std::uint16_t activePort_ = 0;
  bool epsvAll_ = false;      // EPSV ALL came: EPSV is the only set-up left
  bool watchControl_ = false; // whether a transfer's waits read the control connection
  bool aborted_ = false;
  std::string buffer_;
  bool discarding_ = false;
  FtpRequestRecord record_{};
  std::string user_;
  bool userGiven_ = false;
  int level_ = kFtpLevelRefused;
  unsigned failures_ = 0;
  std::uint64_t loginDeadline_;
  FtpNames folder_;
  bool renamePending_ = false;
  FtpNames renameFrom_;
  std::uint64_t restart_ = 0; // REST's point for the next command
  bool binary_ = false;
};

} // namespace host::net::ftp
