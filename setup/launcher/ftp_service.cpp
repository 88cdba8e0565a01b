#include "setup/launcher/ftp_service.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/kernel/dos_crt.h"
#include "host/kernel/kernel.h"
#include "host/kernel/profile.h"
#include "host/kernel/win32_files.h"
#include "setup/launcher/access_settings.h"
#include "setup/pages/sys_page_status.h"

namespace {

constexpr const char *kServiceIni = ".\\SERVICE.INI";
constexpr int kLogNames = 999;

bool ftpRunning = false;
bool logEnabled = false;
char logName[260] = {};
FILE *logFile = nullptr;
CRITICAL_SECTION csLogin;
CRITICAL_SECTION csLog;
// Located at every start; the login callback reads the root password from
// it at each login of root, so that a changed password holds at once.
std::string accessFile;

// The files that hold the panel's secrets: its own passwords and the soft
// PLC's online login password. The library keeps them from everyone below
// superuser by name, whatever wrote them.
constexpr const char *kSecretFiles[] = {"ACCESS.INI", "PASSWORD.TXT", nullptr};

// The first c:\ftplog.N that no file has; false when all 999 exist.
bool FindLogName() {
  for (int n = 1; n <= kLogNames; ++n) {
    std::snprintf(logName, sizeof logName, "c:\\ftplog.%d", n);
    if (_access(logName, 0) != 0)
      return true;
  }
  return false;
}

// Closes and removes the log file this run created.
void DropLogFile() {
  std::fclose(logFile);
  logFile = nullptr;
  dos_remove(logName);
}

} // namespace

bool RunFtpServer(bool log) {
  if (ftpRunning)
    return true;
  if (_access(kServiceIni, 0) != 0)
    return false;
  if (GetPrivateProfileIntA("FtpServer", "Active", 0, kServiceIni) == 0)
    return false;

  logEnabled = log;
  if (logEnabled) {
    if (!FindLogName()) {
      std::printf("Can't find an unused log file name\n");
      logEnabled = false;
    } else if (!(logFile = dos_fopen(logName, "w+bx"))) {
      // Made exclusively: a file that appeared meanwhile is neither
      // truncated nor removed.
      std::printf("Can't open log file %s\n", logName);
      logEnabled = false;
    } else if (!SetFileAttributesA(logName, FILE_ATTRIBUTE_HIDDEN)) {
      std::printf("Can't hide log file %s\n", logName);
    }
  }

  InitializeCriticalSection(&csLogin);
  InitializeCriticalSection(&csLog);
  accessFile = AccessFile();

  FtpServerConfig config;
  std::memset(&config, 0, sizeof config);
  config.LogCallback = FtpLogCallback;
  config.Size = kFtpConfigSize;
  config.LoginCallback = FtpLoginCallback;
  config.SecretFiles = kSecretFiles;
  if (FtpStartServerEx(&config) == 0) {
    std::printf("Can't initialize FTPSERVE.LIB\n");
    if (logEnabled)
      DropLogFile();
    logEnabled = false;
    DeleteCriticalSection(&csLogin);
    DeleteCriticalSection(&csLog);
    return false;
  }
  ftpRunning = true;
  return true;
}

void EndFtpServer() {
  if (!ftpRunning)
    return;
  ftpRunning = false;
  FtpStopServer();
  DeleteCriticalSection(&csLogin);
  DeleteCriticalSection(&csLog);
  if (logEnabled)
    DropLogFile();
  logEnabled = false;
}

bool FtpRunning() {
  return ftpRunning;
}

int FtpLoginCallback(const char *user, const char *password, DWORD, DWORD) {
  EnterCriticalSection(&csLogin);
  int level = kFtpLevelRefused;
  if (strcasecmp(user, "ftp") == 0 || strcasecmp(user, "anonymous") == 0)
    level = kFtpLevelUser;
  else if (strcasecmp(user, "root") == 0) {
    std::string rootPassword = ReadAccessSetting("FtpServer", "RootPassword", accessFile);
    if (!rootPassword.empty() && strcasecmp(password, rootPassword.c_str()) == 0)
      level = kFtpLevelSuperuser;
    std::fill(rootPassword.begin(), rootPassword.end(), '\0');
  }
  LeaveCriticalSection(&csLogin);
  return level;
}

void FtpLogCallback(const FtpRequestRecord *request) {
  EnterCriticalSection(&csLog);
  const bool active = request->Transferred > 0 || strncasecmp(request->Reply, "150 O", 5) == 0;
  UpdateEthernetStatus(active);
  LeaveCriticalSection(&csLog);
}
