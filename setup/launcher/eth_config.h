#pragma once
// Ethernet set-up: the adapter (first on the PCI bus, else as RTOS.INI
// [Network] names it) becomes the stack's device "ether0" with the matching
// driver; its address settings live in HMI.INI [Network]. Operations return 1
// on success and 0 on failure, keeping the last error's code and text.

#include <cstddef>

#include "host/hw/pci.h"
#include "host/kernel/win_types.h"
#include "setup/launcher/setup_error.h"

// IPv4 addresses in network byte order; 0 means "not set".
struct _tagETHConfig {
  DWORD ip;
  DWORD subnetMask;
  DWORD gateway;
};

// The PCI adapter ETHGetInfo found.
struct net_info {
  WORD vendorId;
  WORD deviceId;
  BYTE irq;
  DWORD baseAddress; // I/O or memory, the base-address register's type bits cleared
};

// PCI class codes as base class << 16, sub-class << 8, programming interface;
// a row of three 0xFFFFFFFF ends the list.
constexpr std::size_t kPciListRows = 97;
extern const DWORD pcilist[kPciListRows + 1][3];

// The stack's numbers of its Ethernet drivers.
constexpr DWORD kEthDriverNe2000 = 3;
constexpr DWORD kEthDriver3c509 = 4;
constexpr DWORD kEthDriverRtl81x9 = 8;
constexpr DWORD kEthDriverIntel8255x = 12;

extern DWORD ethErrCode;
extern char ethErrMsg[kSetupErrorTextSize];

int ETHSetupAdapters();
int ETHGetInfo(net_info *info);
void ETHLoadConfig(_tagETHConfig &cfg);
void ETHSaveConfig(_tagETHConfig &cfg);
int ETHConfigConnection(_tagETHConfig &cfg);
int ETHStartConnection();
int ETHStopConnection();
const char *ETHGetLastErrorMsg();
DWORD GetEthDriverType();
const char *GetEthDriverString(DWORD type);

// One PCI configuration register; a failed read prints "getByte %s failed\n"
// (word reads too) or "getDWord %s failed\n", clears ok and returns the
// device record's value unchanged.
DWORD getByte(DWORD offset, const char *name, EtsPCIDevice *device, bool &ok);
DWORD getWord(DWORD offset, const char *name, EtsPCIDevice *device, bool &ok);
DWORD getDWord(DWORD offset, const char *name, EtsPCIDevice *device, bool &ok);
