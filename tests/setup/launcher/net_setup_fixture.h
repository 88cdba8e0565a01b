#pragma once
// Ethernet, serial-line and TCP/IP set-up on temporary drives: the stack
// started anew on a machine of the test's choice, with no error recorded.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/hw/pci.h"
#include "host/kernel/machine.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ppp_config.h"
#include "tests/host/kernel_files/temp_drives.h"

inline DWORD Ip(const char *dotted) {
  return winsock::inet_addr(dotted);
}

class NetSetup : public TempDrives {
protected:
  // A stack started anew on a machine with more in its description.
  void Machine(const std::string &more) {
    std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n" << more;
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::PciReload();
    host::net::StackReset();
    ethErrCode = 0;
    ethErrMsg[0] = '\0';
    pppErrCode = 0;
    pppErrMsg[0] = '\0';
  }
  static EtsTCPDeviceCfg Record(const char *device) {
    EtsTCPDeviceCfg record{};
    EXPECT_TRUE(EtsTCPGetDeviceCfg(EtsTCPGetDeviceHandle(device), &record)) << device;
    return record;
  }
};
