#pragma once
// Stand-ins for the parts of setup that the boot sequence calls and that are
// built on their own: Ethernet, serial line and TCP/IP start, FTP service,
// and the keyboard handler. Each keeps the
// name and signature the boot sequence uses and does the least that lets the
// panel boot without that part: no network device comes up,
// keys become kit key messages.

#include "host/kernel/kernel.h"

struct _tagETHConfig {
  DWORD IPAddress;
  DWORD SubNet;
  DWORD Gateway;
};

struct _tagPPPConfig {
  int Port;
  int BaudRate;
  DWORD IPAddress;
  int PPP;
  int Modem;
};

// Ethernet: no adapter.
int ETHSetupAdapters();
int ETHStopConnection();
int ETHLoadConfig(_tagETHConfig &config);
int ETHConfigConnection(const _tagETHConfig &config);
int ETHStartConnection();

// TCP/IP and the serial line: no device gets an address.
int NetInit();
int NetStart();
int PPPStopConnection();
int PPPLoadConfig(_tagPPPConfig &config);
int PPPConfigConnection(const _tagPPPConfig &config);
int PPPStartConnection();

// FTP service: not started.
int RunFtpServer(bool restart);
bool FtpRunning();
void EndFtpServer();

// What the main page reports about the network: the kept serial settings,
// the TCP/IP stack's devices ("ether0", "ppp0": whether one exists, its
// configured address in network byte order, whether it is up) and the
// Ethernet driver's display name.
const _tagPPPConfig &PPPGetConfig();
bool NetDeviceAddress(const char *name, DWORD *address);
bool IsDeviceUp(const char *name);
int GetEthDriverType();
const char *GetEthDriverString(int type);

namespace setup::stand_in {
// For tests.
void SetFtpRunning(bool running);
void SetPPPConfig(const _tagPPPConfig &config);
void SetNetDevice(const char *name, bool present, DWORD address, bool up);
void SetEthDriverType(int type);
} // namespace setup::stand_in

// The kernel's keyboard callback: each key event becomes a kit key message
// (pressed or released, the key value, the Shift bit in the key state),
// posted while a GUI thread runs and dropped otherwise.
int HmiKeyboardHandler(void *record, unsigned long parameter);
