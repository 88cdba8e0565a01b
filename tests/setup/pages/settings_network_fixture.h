#pragma once
// "TCP/PPP" and "Internet" on a machine with an RTL8139 adapter made at
// set-up, FTP's port 21 published on a free port, HMI.INI holding an
// Ethernet address; the network brought up as the boot does, and curl.

#include <fstream>
#include <string>

#include "host/hw/pci.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/tcp_config.h"
#include "tests/host/net/ftp_peer.h"
#include "tests/setup/pages/settings_fixture.h"

inline constexpr const char *kHmi = ".\\HMI.INI";

class SettingsNetwork : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    std::ofstream(Host("machine.ini"))
        << "[Drives]\nC=flash\nD=disk2\n[PCI]\n00:06.0 = 10ec:8139 class=020000 irq=9\n"
        << "[PortMap]\n21=0\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::PciReload();
    host::net::StackReset();
    ASSERT_EQ(ETHSetupAdapters(), 1);
    Put("flash/HMI.INI", kHmiFile);
  }

  static DWORD DeviceAddress() {
    EtsTCPDeviceCfg record{};
    EtsTCPGetDeviceCfg(EtsTCPGetDeviceHandle("ether0"), &record);
    return record.IpAddress;
  }
  // The network as the boot brings it up from HMI.INI.
  static void NetworkUp() {
    _tagETHConfig cfg{};
    ETHLoadConfig(cfg);
    ASSERT_EQ(ETHConfigConnection(cfg), 1) << ETHGetLastErrorMsg();
    ASSERT_EQ(NetStart(), 1);
    ASSERT_EQ(ETHStartConnection(), 1) << ETHGetLastErrorMsg();
  }
  // curl listing the FTP root; its exit status (7: could not connect).
  static int Curl() {
    int status = -1;
    const std::uint16_t port = host::net::PublishedPort(true, 21);
    ftp_peer::Run("curl -s -S --max-time 30 ftp://127.0.0.1:" + std::to_string(port) +
                      "/ >/dev/null 2>&1",
                  &status);
    return status;
  }

  static inline constexpr const char *kHmiFile =
      "[Network]\nIPAddress=10.0.0.5\nSubNet=255.255.255.0\nGateway=10.0.0.1\n";
};
