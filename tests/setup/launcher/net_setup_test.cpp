// Ethernet, serial-line and TCP/IP set-up against the stack's device model:
// adapters found on machines of every kind, the HMI.INI sections, the
// records the stack gets and the errors the settings page shows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/hw/pci.h"
#include "host/kernel/machine.h"
#include "host/kernel/profile.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ppp_config.h"
#include "setup/launcher/tcp_config.h"
#include "tests/setup/launcher/net_setup_fixture.h"

namespace {

// Each row holds a class code as three words already shifted into place, so adding them joins them
// without a carry: 0x020000 + 0x8000 + 0 gives 0x028000. The mask checks below keep that sum
// unambiguous, since no word may spill into another's byte.
TEST(PciClassList, AscendingPublicCodesWithTheNetworkClassesInOrder) {
  DWORD previous = 0;
  std::string network;
  for (std::size_t row = 0; row < kPciListRows; ++row) {
    const DWORD code = pcilist[row][0] + pcilist[row][1] + pcilist[row][2];
    EXPECT_EQ(pcilist[row][0] & 0xFFFF, 0u) << row;
    EXPECT_EQ(pcilist[row][1] & ~DWORD{0xFF00}, 0u) << row;
    EXPECT_LE(pcilist[row][2], 0xFFu) << row;
    // Row 0 has nothing before it, and a code of 0 there would fail against the starting value.
    // The strict comparison rules out duplicates as well as disorder.
    if (row > 0) {
      EXPECT_GT(code, previous) << row;
    }
    previous = code;
    // Subclass 0x8000 shifts down to 128. A second row for one network subclass would repeat its
    // number in the string, so each may appear only once.
    if (pcilist[row][0] == 0x020000)
      network += std::to_string(pcilist[row][1] >> 8) + " ";
  }
  EXPECT_EQ(network, "0 1 2 3 128 ");
  // The array has one row beyond kPciListRows, filled with ones, which marks the end for code that
  // walks it without the count.
  for (DWORD word : pcilist[kPciListRows])
    EXPECT_EQ(word, 0xFFFFFFFFu);
}

TEST_F(NetSetup, AdaptersOnEveryKindOfMachine) {
  struct Case {
    const char *what, *machine, *rtos;
    int result;
    // Type, io and irq are compared only where result is 1. BaseAddress and IRQ are read as
    // hexadecimal, so "300" is 0x300 and "A" is 10. The RTL8029's bar0 of c101 becomes 0xC100,
    // because bit 0 of a PCI base register only marks I/O space.
    DWORD type, io, irq, error;
    const char *text;
  } const cases[] = {
      {"RTL8029 with its PCI base and interrupt",
       "[PCI]\n00:05.0 = 10ec:8029 class=020000 irq=11 bar0=0000c101\n", "", 1, 3, 0xC100, 11, 0,
       ""},
      {"RTL8139", "[PCI]\n00:06.0 = 10ec:8139 class=020000 irq=9 bar0=0000c001\n", "", 1, 8, 0, 0,
       0, ""},
      {"Intel 0x1209", "[PCI]\n00:07.0 = 8086:1209 class=020000 bar0=febff000\n", "", 1, 12, 0, 0,
       0, ""},
      {"other Intel", "[PCI]\n00:07.0 = 8086:100e class=020000\n", "", 0, 0, 0, 0, 7,
       "Invalid Intel Device."},
      {"other Realtek", "[PCI]\n00:07.0 = 10ec:8168 class=020000\n", "", 0, 0, 0, 0, 7,
       "Devices Supported: RTL8029 / RTL8139A/B/C."},
      {"other vendor, RTOS.INI not asked", "[PCI]\n00:07.0 = 1022:2000 class=020000\n",
       "[Network]\nAdapter=RTL81x9\n", 0, 0, 0, 0, 7, "Vendor Not Supported."},
      {"Ethernet before other network in a lower slot",
       "[PCI]\n00:01.0 = 1234:1111 class=030000\n00:03.0 = 1022:2000 class=028000\n"
       "00:05.0 = 10ec:8139 class=020000\n",
       "", 1, 8, 0, 0, 0, ""},
      {"other network only", "[PCI]\n00:03.0 = 8086:1209 class=028000\n", "", 1, 12, 0, 0, 0, ""},
      {"no PCI BIOS, no Adapter", "[PCI]\nBios=no\n", "", 0, 0, 0, 0, 5,
       "Could not find a PCI BIOS"},
      {"no network device, Adapter empty", "[PCI]\n00:01.0 = 1234:1111 class=030000\n",
       "[Network]\nAdapter=\n", 0, 0, 0, 0, 6, "Could not find a Network device"},
      {"NE2000 at 300, IRQ A", "[ISA]\nNE2000 = io=300 irq=10\n",
       "[Network]\nAdapter=ne2000\nBaseAddress=300\nIRQ=A\n", 1, 3, 0x300, 10, 6,
       "Could not find a Network device"},
      {"NE2000 elsewhere than said", "[ISA]\nNE2000 = io=320 irq=10\n",
       "[Network]\nAdapter=NE2000\nBaseAddress=300\nIRQ=A\n", 0, 0, 0, 0, 4,
       "Could not make NE200 device."},
      {"3Com", "[PCI]\nBios=no\n[ISA]\n3c509 = io=300 irq=5\n", "[Network]\nAdapter=3COM\n", 1, 4,
       0, 0, 5, "Could not find a PCI BIOS"},
      {"3Com not there", "[PCI]\nBios=no\n", "[Network]\nAdapter=3Com\n", 0, 0, 0, 0, 4,
       "Could not make 3Com device."},
      {"RTL81x9 named, chip without class", "[PCI]\n00:06.0 = 10ec:8139\n",
       "[Network]\nAdapter=rtl81X9\n", 1, 8, 0, 0, 6, "Could not find a Network device"},
      {"RTL81x9 named, none there", "", "[Network]\nAdapter=RTL81x9\n", 0, 0, 0, 0, 4,
       "Could not make Realtek device."},
      {"unknown name", "", "[Network]\nAdapter=WD8003\n", 0, 0, 0, 0, 7, "Vendor Not Supported."},
  };
  for (const Case &c : cases) {
    // This comes first in each round because it resets the stack and clears the error, so neither
    // ether0 nor a message is left from the previous case.
    Machine(c.machine);
    // Written even when the text is empty, or the previous case's Adapter entry would still be
    // found.
    Put("flash/RTOS.INI", c.rtos);
    EXPECT_EQ(ETHSetupAdapters(), c.result) << c.what;
    EXPECT_EQ(ethErrCode, c.error) << c.what;
    EXPECT_STREQ(ETHGetLastErrorMsg(), c.text) << c.what;
    const DEVHANDLE device = EtsTCPGetDeviceHandle("ether0");
    EXPECT_EQ(device != 0, c.result == 1) << c.what;
    // The driver type outlives a stack reset, so after a failed case it could still be that of an
    // earlier adapter. It is compared only when this case made a device.
    if (!device)
      continue;
    EXPECT_EQ(GetEthDriverType(), c.type) << c.what;
    const EtsTCPDeviceCfg record = Record("ether0");
    // The two RTL81x9 and Intel types expect 0 here even where the PCI line gives a base or an
    // interrupt; only the type 3 cases carry them into the record.
    EXPECT_EQ(record.IoBase, c.io) << c.what;
    EXPECT_EQ(record.Irq, c.irq) << c.what;
    EXPECT_EQ(record.Enabled, 1u) << c.what;
  }
  EXPECT_EQ(ETHGetInfo(nullptr), 0);
}

// The index is the driver type that the adapter cases expect: 3 for NE2000, which the RTL8029 also
// gets, 4 for 3Com, 8 for RTL81x9 and 12 for Intel. Type 11 is a gap inside the range and 13 is
// the first value past the named ones.
TEST_F(NetSetup, DriverNamesByType) {
  const char *const names[] = {
      "None",           "SMC 8216/8412", "SMC 91c9X",         "NE2000",  "3COM 3c509x",
      "DEC 2114x/PNIC", "AMD ISA PCnet", "AMD PCI PCnet",     "RTL81x9", "Crystal 8900/8920",
      "NS DP83815",     "None",          "Intel 82558/9/9ER", "None"};
  for (DWORD type = 0; type < 14; ++type)
    EXPECT_STREQ(GetEthDriverString(type), names[type]) << type;
  // As a signed number this would be -1 and pass a check of the upper limit alone.
  EXPECT_STREQ(GetEthDriverString(0xFFFFFFFF), "None");
}

TEST_F(NetSetup, EthernetSettingsLoadAndSaveInHmiIni) {
  struct Case {
    const char *ini;
    DWORD ip, mask, gateway;
  } const cases[] = {
      {"[Network]\nIPAddress=10.0.0.5\nSubNet=255.255.255.0\nGateway=10.0.0.1\n", Ip("10.0.0.5"),
       Ip("255.255.255.0"), Ip("10.0.0.1")},
      {"[network]\r\nipaddress = 255.255.255.255\r\nSubNet=\r\nGateway=ten\r\n", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case &c : cases) {
    Put("flash/HMI.INI", c.ini);
    // Non-zero start values show that the load writes every field, including those that the file
    // leaves out.
    _tagETHConfig cfg{1, 2, 3};
    ETHLoadConfig(cfg);
    EXPECT_EQ(cfg.ip, c.ip) << c.ini;
    EXPECT_EQ(cfg.subnetMask, c.mask) << c.ini;
    EXPECT_EQ(cfg.gateway, c.gateway) << c.ini;
  }
  Put("flash/HMI.INI", "[Serial]\r\nPPP=0\r\n");
  _tagETHConfig cfg{Ip("192.168.0.7"), Ip("255.255.0.0"), 0};
  ETHSaveConfig(cfg);
  EXPECT_EQ(Get("flash/HMI.INI"), "[Serial]\r\nPPP=0\r\n\r\n[Network]\r\nIPAddress=192.168.0.7\r\n"
                                  "SubNet=255.255.0.0\r\nGateway=0.0.0.0\r\n");
  _tagETHConfig back{};
  ETHLoadConfig(back);
  EXPECT_EQ(back.ip, cfg.ip);
  EXPECT_EQ(back.subnetMask, cfg.subnetMask);
}

TEST_F(NetSetup, EthernetConfigurationStartAndStop) {
  Machine("");
  _tagETHConfig cfg{Ip("10.0.0.5"), Ip("255.255.255.0"), Ip("10.0.0.1")};
  // The unary plus turns both lambdas into plain function pointers, giving the braced list a
  // single element type. Stop runs first, so the message checked afterwards is the one from start.
  for (auto operation : {+[] { return ETHStopConnection(); }, +[] { return ETHStartConnection(); }})
    EXPECT_EQ(operation(), 0);
  EXPECT_STREQ(ETHGetLastErrorMsg(), "ETHStartConnection: Device ether0 not found");
  EXPECT_EQ(ETHConfigConnection(cfg), 0);
  EXPECT_EQ(ethErrCode, 1u);
  EXPECT_STREQ(ETHGetLastErrorMsg(), "ETHConfigConnection: Device ether0 not found");

  Machine("[PCI]\n00:06.0 = 10ec:8139 class=020000\n");
  ASSERT_EQ(ETHSetupAdapters(), 1);
  // A device without an address is an ordinary state and not a failure: start returns 0 but leaves
  // the error code at 0, unlike the missing device above.
  EXPECT_EQ(ETHStartConnection(), 0) << "no address yet";
  EXPECT_EQ(ethErrCode, 0u) << "and no error";
  EXPECT_EQ(IsDeviceUp("ether0"), 0);

  Put("flash/HMI.INI", "[Network]\nIPAddress=255.255.255.255\n");
  _tagETHConfig loaded{};
  ETHLoadConfig(loaded);
  EXPECT_EQ(ETHConfigConnection(loaded), 0);
  EXPECT_EQ(ethErrCode, 2u);
  EXPECT_STREQ(ETHGetLastErrorMsg(), "ETHConfigConnection: Address 0.0.0.0 is invalid.");

  EXPECT_EQ(ETHConfigConnection(cfg), 1);
  // IsDeviceUp gives 4 for a device that is up, so callers can test it for non-zero but not
  // compare it with 1.
  EXPECT_EQ(IsDeviceUp("ether0"), 4);
  const EtsTCPDeviceCfg record = Record("ether0");
  EXPECT_EQ(record.IpAddress, cfg.ip);
  EXPECT_EQ(record.SubnetMask, cfg.subnetMask);
  EXPECT_EQ(record.Enabled, 1u);
  // A name server is planted first, so that the 0 read back shows the next configuration clearing
  // it. That second call also shows that a device already up can be configured again.
  EtsTCPNameServerCfg names{0x12345678, 0};
  EtsTCPGatewayCfg gateway{};
  ASSERT_TRUE(EtsTCPSetStackCfg(nullptr, &names, nullptr));
  EXPECT_EQ(ETHConfigConnection(cfg), 1);
  ASSERT_TRUE(EtsTCPGetStackCfg(nullptr, &names, &gateway));
  EXPECT_EQ(names.Primary, 0u);
  EXPECT_EQ(gateway.Address, cfg.gateway);
  EXPECT_EQ(gateway.Device, EtsTCPGetDeviceHandle("ether0"));

  // Stop keeps the record, so start brings the device up again without another configuration.
  EXPECT_EQ(ETHStopConnection(), 1);
  EXPECT_EQ(IsDeviceUp("ether0"), 0);
  EXPECT_EQ(ETHStartConnection(), 1);
  EXPECT_EQ(IsDeviceUp("ether0"), 4);

  // A mask the stack refuses: the device stays down and the old address.
  _tagETHConfig holed{Ip("10.0.0.6"), Ip("255.0.255.0"), 0};
  EXPECT_EQ(ETHConfigConnection(holed), 0);
  EXPECT_EQ(ethErrCode, 3u);
  EXPECT_STREQ(ETHGetLastErrorMsg(), "ETHConfigConnection: Device ether0 not initialized");
  // The device was up before the refused call, so the call itself took it down.
  EXPECT_EQ(IsDeviceUp("ether0"), 0);
  EXPECT_EQ(Record("ether0").IpAddress, cfg.ip);
}

// Ports 0 and 4 fall back to 1, and any non-zero PPP or Modem value becomes 1, including -1. The
// address is not checked here, only cut to 19 characters and a terminator: the 24 digits end at
// the second 9.
TEST_F(NetSetup, SerialSettingsLoadAndSaveInHmiIni) {
  struct Case {
    const char *ini;
    WORD port;
    DWORD baud;
    const char *ip;
    DWORD ppp, modem;
  } const cases[] = {
      {"", 1, 115200, "192.168.1.2", 0, 0},
      {"[Serial]\nPort=4\n", 1, 115200, "192.168.1.2", 0, 0},
      {"[Serial]\nPort=0\n", 1, 115200, "192.168.1.2", 0, 0},
      {"[Serial]\nPort=3\nBaudRate=9600\nIPAddress=10.1.2.3\nPPP=7\nModem=-1\n", 3, 9600,
       "10.1.2.3", 1, 1},
      {"[Serial]\nIPAddress=123456789012345678901234\n", 1, 115200, "1234567890123456789", 0, 0},
  };
  for (const Case &c : cases) {
    Put("flash/HMI.INI", c.ini);
    _tagPPPConfig cfg{};
    PPPLoadConfig(cfg);
    EXPECT_EQ(cfg.port, c.port) << c.ini;
    EXPECT_EQ(cfg.baud, c.baud) << c.ini;
    EXPECT_STREQ(cfg.ip, c.ip) << c.ini;
    EXPECT_EQ(cfg.ppp, c.ppp) << c.ini;
    EXPECT_EQ(cfg.modem, c.modem) << c.ini;
    // The load also fills the configuration that PPPGetConfig returns. Comparing bytes covers what
    // follows the terminator in ip too.
    EXPECT_EQ(std::memcmp(PPPGetConfig(), &cfg, sizeof cfg), 0) << c.ini;
  }
  // Without this, entries from the last case would remain and the exact comparison of the saved
  // text would fail.
  std::filesystem::remove(Host("flash/HMI.INI"));
  _tagPPPConfig cfg{2, 9600, "10.1.1.1", 1, 0};
  PPPSaveConfig(cfg);
  EXPECT_EQ(Get("flash/HMI.INI"),
            "[Serial]\r\nPort=2\r\nBaudRate=9600\r\nIPAddress=10.1.1.1\r\nPPP=1\r\nModem=0\r\n");
  EXPECT_EQ(PPPGetConfig()->port, 2);
  char ip[20];
  GetPrivateProfileStringA("Serial", "IPAddress", "", ip, sizeof ip, ".\\HMI.INI");
  EXPECT_STREQ(ip, "10.1.1.1");
}

// The record carries the COM port number in IoBase, so Port=2 gives 2.
TEST_F(NetSetup, Ppp0RecordsForDirectCableAndModem) {
  Machine("");
  const DEVHANDLE ppp = EtsTCPGetDeviceHandle("ppp0");
  Put("flash/HMI.INI", "[Serial]\nPort=2\nBaudRate=9600\nIPAddress=10.9.8.7\nPPP=1\n");
  _tagPPPConfig cfg{};
  PPPLoadConfig(cfg);
  ASSERT_EQ(PPPConfigConnection(cfg), 1);
  EtsTCPDeviceCfg record = Record("ppp0");
  EXPECT_EQ(record.IoBase, 2u);
  EXPECT_EQ(record.Irq, 0u);
  EXPECT_EQ(record.Speed, 115200u) << "the link ignores BaudRate";
  EXPECT_EQ(record.LinkMode, kEtsPppDirect);
  EXPECT_EQ(record.IpAddress, Ip("10.9.8.7"));
  EXPECT_EQ(record.SubnetMask, 0u);
  EXPECT_EQ(record.Enabled, 1u);
  const EtsTCPPppExtended *extended = EtsTCPGetDeviceExtendedInfo(ppp);
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->Answer, 1u);
  EXPECT_EQ(extended->CheckPeer, 1u);
  EXPECT_EQ(extended->PeerCheck, PPPAlwaysTrue);
  EXPECT_EQ(extended->PeerCheck(), 1);
  EXPECT_STREQ(extended->UserName, "");
  EXPECT_STREQ(extended->Password, "");
  EXPECT_EQ(extended->IdleSeconds, 0u);
  // The record points at the script array itself, not at a copy. The first step sends nothing and
  // waits for CLIENT, the second sends the reply and waits for nothing, and a null Send ends the
  // list.
  ASSERT_EQ(extended->Script, pppDirectScript);
  EXPECT_STREQ(pppDirectScript[0].Send, "");
  EXPECT_STREQ(pppDirectScript[0].Expect, "CLIENT");
  EXPECT_EQ(pppDirectScript[0].Seconds, 0xFFFF);
  EXPECT_STREQ(pppDirectScript[1].Send, "DJLOGSUXLQSY");
  EXPECT_STREQ(pppDirectScript[1].Expect, "");
  EXPECT_EQ(pppDirectScript[1].Seconds, 20);
  EXPECT_EQ(pppDirectScript[2].Send, nullptr);

  // A modem keeps the stack's script field: a fresh stack has none.
  Machine("");
  // Only the modem flag changes. On the old stack the script set for the direct cable would still
  // be there.
  cfg.modem = 1;
  ASSERT_EQ(PPPConfigConnection(cfg), 1);
  EXPECT_EQ(Record("ppp0").LinkMode, kEtsPppModem);
  EXPECT_EQ(EtsTCPGetDeviceExtendedInfo(EtsTCPGetDeviceHandle("ppp0"))->Script, nullptr);
}

TEST_F(NetSetup, SerialLineErrors) {
  Machine("[PCI]\n00:06.0 = 10ec:8139 class=020000\n");
  ASSERT_EQ(ETHSetupAdapters(), 1);
  _tagETHConfig ether{Ip("10.0.0.5"), Ip("255.0.0.0"), 0};
  ASSERT_EQ(ETHConfigConnection(ether), 1);
  struct Case {
    const char *ip;
    DWORD error;
    const char *text;
  } const cases[] = {
      {"255.255.255.255", 2, "PPPConfigConnection: Address 255.255.255.255 is invalid."},
      {"0.0.0.0", 2, "PPPConfigConnection: Address 0.0.0.0 is invalid."},
      {"panel", 2, "PPPConfigConnection: Address panel is invalid."},
      {"10.0.0.5", 4, "PPPConfigConnection: Unable to configure device."},
  };
  for (const Case &c : cases) {
    _tagPPPConfig cfg{1, 115200, "", 1, 0};
    std::strcpy(cfg.ip, c.ip);
    EXPECT_EQ(PPPConfigConnection(cfg), 0) << c.ip;
    EXPECT_EQ(pppErrCode, c.error) << c.ip;
    EXPECT_STREQ(PPPGetLastErrorMsg(), c.text) << c.ip;
  }

  Machine("[Net]\nppp0=none\n[Serial]\nCOM1=none\n");
  // With PPP off the port belongs to file transfer, yet PPPConfigConnection still needs ppp0.
  _tagPPPConfig cfg{1, 115200, "10.1.1.1", 0, 0};
  EXPECT_EQ(PPPConfigConnection(cfg), 0);
  EXPECT_STREQ(PPPGetLastErrorMsg(), "PPPConfigConnection: Device ppp0 not found");
  EXPECT_EQ(PPPStopConnection(), 0);
  EXPECT_STREQ(PPPGetLastErrorMsg(), "PPPStopConnection: Device ppp0 not found");
  // PPPStartConnection takes no argument and goes by the saved configuration, so each change of
  // ppp must be saved before the start. With 0 it tries COM1, with 1 it looks for ppp0.
  PPPSaveConfig(cfg);
  EXPECT_EQ(PPPStartConnection(), 1) << "a failed file-transfer start still reports success";
  EXPECT_EQ(pppErrCode, 6u);
  EXPECT_STREQ(PPPGetLastErrorMsg(), "Invalid port: COM1");
  cfg.ppp = 1;
  PPPSaveConfig(cfg);
  EXPECT_EQ(PPPStartConnection(), 0);
  EXPECT_STREQ(PPPGetLastErrorMsg(), "PPPStartConnection: Device ppp0 not found");
}

} // namespace
