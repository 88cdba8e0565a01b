#pragma once
// The TCP/IP stack's device interface: its Ethernet drivers' make-device
// calls, the devices by name, their configuration, extended, instance and
// status records, bring-up and bring-down, and the stack's general, name
// server and gateway settings.
//
// It is a model: it keeps the records and decides what a stack would accept,
// but never touches the machine's own interfaces. A device's configured
// address stands for a host address that the machine description's [Net]
// section names (ether0 127.0.0.1 and ppp0 127.0.0.2 by default): a socket
// bound to the configured address is bound to the host address. The PPP
// device "ppp0" runs a real link on its COM port while it is brought up
// (ppp_link.h). The formats of the records are the stack's; the words the
// panel writes are named here.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/kernel/win_types.h"

// A device of the stack; 0 is "no device".
using DEVHANDLE = DWORD;

// The per-device configuration record: given to a make-device call, kept per
// device, read with EtsTCPGetDeviceCfg and changed with EtsTCPConfigureDevice.
struct EtsTCPDeviceCfg {
  DWORD IoBase;     // Ethernet: I/O base address; PPP: COM port 1 to 4, or its I/O base
  DWORD Irq;        // Ethernet: interrupt line; PPP: 0
  DWORD Speed;      // PPP: line speed in baud
  DWORD LinkMode;   // PPP: kEtsPppDirect or kEtsPppModem
  DWORD Reserved4;  //
  DWORD Reserved5;  //
  DWORD IpAddress;  // network byte order; 0 = none
  DWORD SubnetMask; // network byte order
  DWORD Enabled;    // 1: the record is in use
  DWORD Reserved9;  //
  DWORD Reserved10; //
  DWORD Reserved11[5];
};
static_assert(sizeof(EtsTCPDeviceCfg) == 64 && offsetof(EtsTCPDeviceCfg, IpAddress) == 24 &&
                  offsetof(EtsTCPDeviceCfg, SubnetMask) == 28 &&
                  offsetof(EtsTCPDeviceCfg, Enabled) == 32 &&
                  offsetof(EtsTCPDeviceCfg, Reserved10) == 40,
              "device configuration layout");

constexpr DWORD kEtsPppDirect = 4; // a cable to the peer: the script, then negotiation
constexpr DWORD kEtsPppModem = 9;  // a modem: negotiation after its CONNECT

// One step of a PPP device's connect script: the text is sent (nothing when
// empty), then the link waits up to Seconds for Expect (no wait when empty;
// 0xFFFF waits without limit). A null Send ends the script.
struct EtsTCPPppScriptEntry {
  const char *Send;
  const char *Expect;
  WORD Seconds;
  WORD Reserved;
};
static_assert(sizeof(EtsTCPPppScriptEntry) == 12, "script entry layout");
constexpr WORD kEtsPppScriptForever = 0xFFFF;

// The PPP device's extended record (160 bytes).
struct EtsTCPPppExtended {
  DWORD Reserved0;
  DWORD Answer; // 1: answer calls (wait for the peer) rather than dial
  DWORD Reserved2[12];
  const EtsTCPPppScriptEntry *Script; // direct cable: the connect script
  DWORD CheckPeer;                    // 1: PeerCheck decides on a peer's login
  int (*PeerCheck)();                 // non-zero admits the peer
  DWORD Reserved17[3];
  char UserName[32]; // the panel's own login towards the peer
  char Password[32];
  DWORD IdleSeconds; // 0: no idle time-out
  DWORD Reserved37[3];
};
static_assert(sizeof(EtsTCPPppExtended) == 160 && offsetof(EtsTCPPppExtended, Answer) == 4 &&
                  offsetof(EtsTCPPppExtended, Script) == 0x38 &&
                  offsetof(EtsTCPPppExtended, CheckPeer) == 0x3C &&
                  offsetof(EtsTCPPppExtended, PeerCheck) == 0x40 &&
                  offsetof(EtsTCPPppExtended, UserName) == 0x50 &&
                  offsetof(EtsTCPPppExtended, Password) == 0x70 &&
                  offsetof(EtsTCPPppExtended, IdleSeconds) == 0x90,
              "extended record layout");

// What the stack keeps about a running device instance.
struct EtsTCPDeviceInstance {
  DWORD Size;
  DEVHANDLE Device;
  HANDLE StopEvent; // set to end the link of a device brought up
  DWORD Reserved;
};
static_assert(sizeof(EtsTCPDeviceInstance) == 16, "instance record layout");

// Device status: the caller sets Size to its record's length, which must be
// the device kind's (kEtsPppStatusSize for a PPP device, kEtsSlipStatusSize
// for a serial-line device, kEtsDeviceStatusSize for the others).
struct EtsTCPDeviceStatus {
  DWORD Size;
  DWORD PacketsIn;
  DWORD PacketsOut;
  DWORD Flags; // kEtsDeviceConfigured, kEtsDeviceUp
};
static_assert(sizeof(EtsTCPDeviceStatus) == 16, "status layout");
constexpr DWORD kEtsDeviceConfigured = 1;
constexpr DWORD kEtsDeviceUp = 4;

struct EtsTCPPppStatus {
  EtsTCPDeviceStatus Common;
  DWORD Phase;          // ppp_link.h: PppPhase
  DWORD LocalAddress;   // network order, once the network phase is open
  DWORD PeerAddress;    // network order, once the network phase is open
  DWORD Calls;          // calls answered (script or CONNECT passed)
  DWORD EchoesAnswered; // ICMP echo requests answered
  DWORD IpDropped;      // other IP packets counted and dropped
  DWORD BadFrames;      // frames with a wrong check sequence, cut or too long
  DWORD Reserved;
};
static_assert(sizeof(EtsTCPPppStatus) == 48, "PPP status layout");
constexpr DWORD kEtsDeviceStatusSize = 16;
constexpr DWORD kEtsSlipStatusSize = 20;
constexpr DWORD kEtsPppStatusSize = 48;

// The stack's general settings (16 bytes).
struct EtsTCPGeneralCfg {
  DWORD Reserved0;
  DWORD Sockets; // how many sockets the socket layer offers
  DWORD Reserved2;
  DWORD Forward; // non-zero: route between devices
};
static_assert(sizeof(EtsTCPGeneralCfg) == 16, "general settings layout");

struct EtsTCPNameServerCfg {
  DWORD Primary; // network order; 0 = none
  DWORD Secondary;
};
static_assert(sizeof(EtsTCPNameServerCfg) == 8, "name server layout");

struct EtsTCPGatewayCfg {
  DWORD Address; // network order; 0 = none
  DEVHANDLE Device;
};
static_assert(sizeof(EtsTCPGatewayCfg) == 8, "gateway layout");

extern "C" {
// The Ethernet drivers: each makes "ether0" from the record when its
// controller is there (the record's I/O base and interrupt where the driver
// needs them), else returns 0. The stack has one Ethernet device.
DEVHANDLE EtsTCPNe2kMakeDevice(const EtsTCPDeviceCfg *cfg);
DEVHANDLE EtsTCPRtlMakeDevice(const EtsTCPDeviceCfg *cfg);
DEVHANDLE EtsTCP3c509MakeDevice(const EtsTCPDeviceCfg *cfg);
DEVHANDLE EtsTCPIntel8255xMakeDevice(const EtsTCPDeviceCfg *cfg);

// The device of that name, or 0.
DEVHANDLE EtsTCPGetDeviceHandle(const char *name);
// Copies the device's configuration record; FALSE for an unknown device.
BOOL EtsTCPGetDeviceCfg(DEVHANDLE device, EtsTCPDeviceCfg *cfg);
// Takes a new configuration (and for a PPP device the extended record, when
// given) for a device that is down; 0 when taken, -1 when refused (unknown
// or running device, an address another device holds, a mask that is not
// contiguous, a PPP port that does not exist).
int EtsTCPConfigureDevice(DEVHANDLE device, const EtsTCPDeviceCfg *cfg,
                          const EtsTCPPppExtended *extended);
// The PPP device's extended record (null for other devices).
const EtsTCPPppExtended *EtsTCPGetDeviceExtendedInfo(DEVHANDLE device);
// The device's instance record (null for an unknown device).
const EtsTCPDeviceInstance *EtsTCPGetDeviceInstanceInfo(DEVHANDLE device);
// Fills the status record up to status->Size; FALSE for an unknown device or
// a size that is not the device kind's.
BOOL EtsTCPGetDeviceStatus(DEVHANDLE device, EtsTCPDeviceStatus *status);

// An Ethernet device goes up when it has an address: 0, else -1. A PPP
// device runs its link and returns only when the link ends: 0 after its stop
// event, -1 when its port failed or the device cannot run.
int EtsTCPBringDeviceUp(DEVHANDLE device);
// Takes the device down (a PPP link is asked to end); 0, or -1 for an
// unknown device.
int EtsTCPBringDeviceDown(DEVHANDLE device);

// The stack's settings; each record may be null.
BOOL EtsTCPGetStackCfg(EtsTCPGeneralCfg *general, EtsTCPNameServerCfg *nameServers,
                       EtsTCPGatewayCfg *gateway);
BOOL EtsTCPSetStackCfg(const EtsTCPGeneralCfg *general, const EtsTCPNameServerCfg *nameServers,
                       const EtsTCPGatewayCfg *gateway);
}

namespace host::net {

// Forgets every device and setting, as a stack started anew (tests; the
// machine description is read again on next use).
void StackReset();

// The host address (network order) that stands for a configured device
// address; false when no device has that address configured.
bool DeviceHostAddress(std::uint32_t panelAddress, std::uint32_t &hostAddress);

// The host addresses (network order) that stand for the stack's devices,
// each once: where a service of the stack listens.
std::vector<std::uint32_t> DeviceHostAddresses();

// True when the device a host address stands for has an address and is up:
// a connection that arrived there reached a working device.
bool DeviceServes(std::uint32_t hostAddress);

} // namespace host::net
