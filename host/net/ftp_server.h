#pragma once
// The FTP server library of the TCP/IP stack (RFC 959; EPSV and EPRT from
// RFC 2428; SIZE, MDTM and REST from RFC 3659). One server per process:
// FtpStartServerEx starts it from a configuration block, FtpStopServer ends
// it. The tree it serves is drive C: ("/" is C:\), through the DOS file layer.
//
// It listens on the host address of each device of the stack, all on one
// port (21, or what [PortMap] makes of it; the port really bound is
// published as for any remapped bind). A connection that arrives for a
// device that is down or has no address is answered 421 and closed.
//
// The program decides who may log in: after PASS the login callback gets the
// user name and password and returns an access level. The request-log
// callback gets a record for every request; the library calls it when a 150
// reply opens a data connection and when the request ends. Both run on the
// sessions' threads.

#include <cstddef>
#include <cstdint>

#include "host/kernel/win_types.h"

// Access levels the login callback returns.
constexpr int kFtpLevelRefused = 0;
constexpr int kFtpLevelRestricted = 1; // read only, as kFtpLevelUser
constexpr int kFtpLevelUser = 2;       // read only: list, fetch, SIZE, MDTM, walk folders
constexpr int kFtpLevelSuperuser = 3;  // everything, hidden and system files included
constexpr int kFtpLevelDenied = 4;     // refused

// What the request-log callback gets for one request (488 bytes).
struct FtpRequestRecord {
  char User[32];            // the name given with USER ("" before it)
  DWORD ClientAddress;      // the client's address, network order
  WORD ClientPort;          // host order
  WORD Reserved26;          //
  DWORD Session;            // the session's number, from 1
  DWORD Level;              // the session's access level (0 before a login)
  char Command[132];        // the command line without CR LF, PASS's argument as "****"
  char Reply[300];          // the last reply line sent, without CR LF
  std::int32_t Transferred; // bytes moved on the data connection by this request
  DWORD Reserved1E4;
};
static_assert(sizeof(FtpRequestRecord) == 0x1E8 &&
                  offsetof(FtpRequestRecord, ClientAddress) == 0x20 &&
                  offsetof(FtpRequestRecord, Session) == 0x28 &&
                  offsetof(FtpRequestRecord, Command) == 0x30 &&
                  offsetof(FtpRequestRecord, Reply) == 0xB4 &&
                  offsetof(FtpRequestRecord, Transferred) == 0x1E0,
              "request record layout");

using FTPLOGCALLBACK = void (*)(const FtpRequestRecord *request);
// user, password, the client's address (network order), reserved (0).
using FTPLOGINCALLBACK = int (*)(const char *user, const char *password, DWORD clientAddress,
                                 DWORD reserved);

constexpr DWORD kFtpConfigSize = 396;

// The configuration block. Every field left 0 takes the library's default.
struct FtpServerConfig {
  char ServerName[64];    // in the greeting; "" = "Sample FTP Server"
  WORD Port;              // 0 = 21
  WORD MaxSessions;       // sessions at once, 0 = 8; one more is answered 421
  DWORD IdleSeconds;      // a session without a command for this long ends; 0 = 300
  DWORD DataSeconds;      // bound for a data connection to open or move on; 0 = 30
  DWORD MaxLoginFailures; // failed logins that close the connection; 0 = 3
  DWORD LoginSeconds;     // a connection not logged in this long after it came ends; 0 = 30
  // Names of files that hold secrets, ended by a null entry (null: none):
  // below superuser a file or folder of such a name (without case, in any
  // folder) is neither listed, served nor changed, whatever its attributes.
  const char *const *SecretFiles;
  BYTE Reserved58[0x128];         //
  FTPLOGCALLBACK LogCallback;     // null: no log
  DWORD Size;                     // kFtpConfigSize
  FTPLOGINCALLBACK LoginCallback; // null: nobody logs in
};
static_assert(sizeof(FtpServerConfig) == kFtpConfigSize &&
                  offsetof(FtpServerConfig, Port) == 0x40 &&
                  offsetof(FtpServerConfig, IdleSeconds) == 0x44 &&
                  offsetof(FtpServerConfig, MaxLoginFailures) == 0x4C &&
                  offsetof(FtpServerConfig, LoginSeconds) == 0x50 &&
                  offsetof(FtpServerConfig, SecretFiles) == 0x54 &&
                  offsetof(FtpServerConfig, LogCallback) == 0x180 &&
                  offsetof(FtpServerConfig, Size) == 0x184 &&
                  offsetof(FtpServerConfig, LoginCallback) == 0x188,
              "configuration block layout");

extern "C" {
// Starts the server: non-zero when it listens, 0 when it already runs, the
// block's Size is wrong, the stack has no device or the port cannot be bound.
int FtpStartServerEx(const FtpServerConfig *config);
// Closes every connection and joins the server's threads; no callback runs
// after it returns. Nothing happens when no server runs.
void FtpStopServer(void);
}
