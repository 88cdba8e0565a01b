#pragma once
// Stand-ins for the parts of setup that the boot sequence calls and that are
// built on their own: FTP service and touch controllers. Each keeps the name
// and signature the boot sequence uses and does the least that lets the
// panel boot without that part: the FTP server does not start, no touch
// controller is found.

#include "host/kernel/kernel.h"

// FTP service: not started.
int RunFtpServer(bool restart);
bool FtpRunning();
void EndFtpServer();

// Touch controllers: none found (0); mode 1 stream, 2 point.
int ts_GetType();
int ts_GetMode();
// The last touch position (screen pixels).
int GetTouchXPos();
int GetTouchYPos();
namespace setup::stand_in {
// For tests.
void SetTouchPosition(int x, int y);
void SetTouch(int type, int mode);
void SetFtpRunning(bool running);
} // namespace setup::stand_in
