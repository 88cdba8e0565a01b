/*
 * Prepares the TCP/IP stack and starts Winsock on top of it. NetStart first asks the stack whether
 * ether0 or ppp0 has an address; the outcome is kept in gNetworkActive, so a later call after
 * success returns 1 at once, while one after a failure tries again.
 */
#include "setup/launcher/tcp_config.h"

#include <cstring>

#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"

namespace {

bool gNetworkActive = false;

bool HasAddress(const char *name) {
  EtsTCPDeviceCfg record{};
  const DEVHANDLE device = EtsTCPGetDeviceHandle(name);
  return device && EtsTCPGetDeviceCfg(device, &record) && record.IpAddress != 0;
}

} // namespace

void NetInit() {
  EtsTCPGeneralCfg general{};
  // Read first, so that the set call changes nothing but the socket count and forwarding.
  EtsTCPGetStackCfg(&general, nullptr, nullptr);
  general.Sockets = 50;
  general.Forward = 0;
  EtsTCPSetStackCfg(&general, nullptr, nullptr);
}

int NetStart() {
  if (gNetworkActive)
    return 1;
  if (!HasAddress("ether0") && !HasAddress("ppp0"))
    return 0;
  winsock::WSADATA data;
  gNetworkActive = winsock::WSAStartup(MAKEWORD(1, 1), &data) == 0;
  return gNetworkActive ? 1 : 0;
}

bool IsNetworkActive() {
  return gNetworkActive;
}

int IsDeviceUp(const char *name) {
  const DEVHANDLE device = EtsTCPGetDeviceHandle(name);
  if (!device)
    return 0;
  EtsTCPPppStatus status{};
  // The record's size follows from the name's prefix: "ppp0" gets the PPP size.
  status.Common.Size = std::strncmp(name, "ppp", 3) == 0  ? kEtsPppStatusSize
                       : std::strncmp(name, "sl", 2) == 0 ? kEtsSlipStatusSize
                                                          : kEtsDeviceStatusSize;
  if (!EtsTCPGetDeviceStatus(device, &status.Common))
    return 0;
  return static_cast<int>(status.Common.Flags & kEtsDeviceUp);
}
