#pragma once
// Stand-ins for the parts of setup that the boot sequence calls and that are
// built on their own: the FTP service. Each keeps the name and signature the
// boot sequence uses and does the least that lets the panel boot without
// that part: the FTP server does not start.

#include "host/kernel/kernel.h"

// FTP service: not started.
int RunFtpServer(bool restart);
bool FtpRunning();
void EndFtpServer();

namespace setup::stand_in {
// For tests.
void SetFtpRunning(bool running);
} // namespace setup::stand_in
