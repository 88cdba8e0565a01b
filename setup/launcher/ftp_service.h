#pragma once
// The FTP service: whether it runs (.\SERVICE.INI [FtpServer] Active), its
// start and stop through the stack's FTP server library, the login check
// that grants access levels, the request log that lights the main page's
// Ethernet icon, and the optional hidden log file c:\ftplog.N that exists
// while the server runs.
//
// The root password is .\ACCESS.INI [FtpServer] RootPassword (the file of
// the folder that was current at the start), read at each login of root;
// while it is unset or empty, root cannot log in. ACCESS.INI and the soft
// PLC's PASSWORD.TXT are kept from everyone below superuser.

#include "host/kernel/win_types.h"
#include "host/net/ftp_server.h"

// Starts the server when SERVICE.INI asks for it; true when it runs. With
// log set, a hidden log file is kept while it runs.
bool RunFtpServer(bool log);
// Stops the server when it runs.
void EndFtpServer();
bool FtpRunning();

// The library's callbacks.
int FtpLoginCallback(const char *user, const char *password, DWORD clientAddress, DWORD reserved);
void FtpLogCallback(const FtpRequestRecord *request);
