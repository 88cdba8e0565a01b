#pragma once
// Stand-ins for the parts of setup that the boot sequence calls and that are
// built on their own: Ethernet, serial line and TCP/IP start, FTP service,
// touch controllers, backlight port and the keyboard handler. Each keeps the
// name and signature the boot sequence uses and does the least that lets the
// panel boot without that part: no network device comes up, no touch
// controller is found, keys become kit key messages.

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

// Touch controllers: none found (0).
int ts_GetType();
// The last touch position (screen pixels).
int GetTouchXPos();
int GetTouchYPos();
namespace setup::stand_in {
void SetTouchPosition(int x, int y); // tests
} // namespace setup::stand_in

// The backlight and LED port.
class DOPort {
public:
  void Init() {}
};
extern DOPort OutPort;

// The kernel's keyboard callback: each key event becomes a kit key message
// (pressed or released, the key value, the Shift bit in the key state),
// posted while a GUI thread runs and dropped otherwise.
int HmiKeyboardHandler(void *record, unsigned long parameter);
