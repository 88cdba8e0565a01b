#pragma once
// The serial line: HMI.INI [Serial] says whether the configured COM port
// carries a PPP link (the stack's device "ppp0", over a direct cable or a
// modem) or the serial file-transfer service. Operations return 1 on success
// and 0 on failure, keeping the last error's code and text.

#include "host/kernel/win_types.h"
#include "host/net/tcp_stack.h"
#include "setup/launcher/setup_error.h"

struct _tagPPPConfig {
  WORD port;   // COM port 1 to 3
  DWORD baud;  // the file-transfer service's speed (the link runs at 115200)
  char ip[20]; // the panel's address on the link, dotted
  DWORD ppp;   // 1: PPP link, 0: file-transfer service
  DWORD modem; // 1: through a modem, 0: direct cable
};

// The direct cable's handshake with the PC: wait for "CLIENT", answer.
extern const EtsTCPPppScriptEntry pppDirectScript[3];

extern DWORD pppErrCode;
extern char pppErrMsg[kSetupErrorTextSize];

void PPPLoadConfig(_tagPPPConfig &cfg);
void PPPSaveConfig(_tagPPPConfig &cfg);
_tagPPPConfig *PPPGetConfig();
int PPPConfigConnection(_tagPPPConfig &cfg);
int PPPStartConnection();
int PPPStopConnection();
const char *PPPGetLastErrorMsg();
DWORD PPPThread(LPVOID device);
int PPPAlwaysTrue();
