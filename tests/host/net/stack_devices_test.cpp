// The stack's device model: which controller lets which driver make "ether0",
// what a configuration may hold, the status records, the stack settings and
// the address mapping of sockets bound to a device's address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/hw/pci.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"

namespace {

using winsock::sockaddr;
using winsock::sockaddr_in;
using winsock::SOCKET;
using winsock::WSADATA;

DWORD Ip(const char *dotted) {
  return winsock::inet_addr(dotted);
}

// Gives a test a scratch folder for its machine description. Machine() may be called several times
// within one test, and each call replaces the description and starts the stack afresh.
class StackModel : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/stack_devices_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  // Writes the text as the machine description and makes it current. The stream is a temporary
  // that closes at the end of its statement, so the file is complete before MachineLoad reads it.
  // The PCI devices and the stack are reset after the load, and a device made under the previous
  // description must be gone by then: the driver table relies on that to make ether0 again in row
  // after row. A failed load leaves this helper but not the calling test.
  void Machine(const std::string &text) {
    std::ofstream(folder_ + "/machine.ini") << text;
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    host::PciReload();
    host::net::StackReset();
  }

  // A record as the panel fills it for a make-device call.
  static EtsTCPDeviceCfg MakeRecord(DWORD io, DWORD irq) {
    // Zeroed first, so the record carries no address; the driver test later expects IpAddress to
    // read back as 0.
    EtsTCPDeviceCfg cfg{};
    cfg.IoBase = io;
    cfg.Irq = irq;
    cfg.Enabled = 1;
    return cfg;
  }

  std::string folder_;
};

// Runs a table of machines and drivers. The RTL8029 rows show that the base is compared without
// the flag bits of the PCI register: bar0=0000c101 has its I/O bit set, so the matching record
// says 0xC100.
TEST_F(StackModel, EachDriverMakesEther0OnlyWithItsController) {
  using Make = DEVHANDLE (*)(const EtsTCPDeviceCfg *);
  // One row: the machine text, the driver's make call, the base and line put into the record, and
  // whether a device must result. The rows with io and irq 0 belong to drivers that accept a
  // record naming no resources, even where the machine gives irq=9.
  struct Case {
    const char *what, *machine;
    Make make;
    DWORD io, irq;
    bool made;
  } const cases[] = {
      {"RTL8029 at its PCI base and line", "[PCI]\n00:05.0 = 10ec:8029 irq=11 bar0=0000c101\n",
       EtsTCPNe2kMakeDevice, 0xC100, 11, true},
      {"RTL8029 at another base", "[PCI]\n00:05.0 = 10ec:8029 irq=11 bar0=0000c101\n",
       EtsTCPNe2kMakeDevice, 0x300, 11, false},
      {"RTL8029 on another line", "[PCI]\n00:05.0 = 10ec:8029 irq=11 bar0=0000c101\n",
       EtsTCPNe2kMakeDevice, 0xC100, 10, false},
      {"ISA NE2000", "[ISA]\nNE2000 = io=300 irq=10\n", EtsTCPNe2kMakeDevice, 0x300, 10, true},
      {"no NE2000", "", EtsTCPNe2kMakeDevice, 0x300, 10, false},
      {"RTL8139", "[PCI]\n00:06.0 = 10ec:8139 irq=9\n", EtsTCPRtlMakeDevice, 0, 0, true},
      {"RTL8129", "[PCI]\n00:06.0 = 10ec:8129\n", EtsTCPRtlMakeDevice, 0, 0, true},
      {"Realtek without a PCI BIOS", "[PCI]\nBios=no\n00:06.0 = 10ec:8139\n", EtsTCPRtlMakeDevice,
       0, 0, false},
      {"RTL driver, only an RTL8029", "[PCI]\n00:05.0 = 10ec:8029\n", EtsTCPRtlMakeDevice, 0, 0,
       false},
      {"3c509", "[ISA]\n3c509 = io=300 irq=5\n", EtsTCP3c509MakeDevice, 0, 0, true},
      {"no 3c509", "[ISA]\nNE2000 = io=300 irq=5\n", EtsTCP3c509MakeDevice, 0, 0, false},
      {"Intel 0x1209", "[PCI]\n00:07.0 = 8086:1209\n", EtsTCPIntel8255xMakeDevice, 0, 0, true},
      {"Intel 0x1229", "[PCI]\n00:07.0 = 8086:1229\n", EtsTCPIntel8255xMakeDevice, 0, 0, true},
      {"Intel other", "[PCI]\n00:07.0 = 8086:1000\n", EtsTCPIntel8255xMakeDevice, 0, 0, false},
  };
  for (const Case &c : cases) {
    Machine(c.machine);
    const EtsTCPDeviceCfg record = MakeRecord(c.io, c.irq);
    const DEVHANDLE made = c.make(&record);
    EXPECT_EQ(made != 0, c.made) << c.what;
    // One comparison covers both outcomes: after a success the name leads to the new handle, after
    // a refusal made is 0 and the name must lead to nothing.
    EXPECT_EQ(EtsTCPGetDeviceHandle("ether0"), made) << c.what;
    if (!made)
      continue;
    EXPECT_EQ(c.make(&record), 0u) << c.what << ": the stack has one Ethernet device";
    EtsTCPDeviceCfg kept{};
    ASSERT_TRUE(EtsTCPGetDeviceCfg(made, &kept));
    EXPECT_EQ(kept.IoBase, c.io) << c.what;
    EXPECT_EQ(kept.Irq, c.irq) << c.what;
    EXPECT_EQ(kept.Enabled, 1u) << c.what;
    EXPECT_EQ(kept.IpAddress, 0u) << c.what;
  }
  EXPECT_EQ(EtsTCPRtlMakeDevice(nullptr), 0u);
}

// An empty description still has ppp0, while ether0 stays absent until a driver makes it. Unknown
// and null names both give 0.
TEST_F(StackModel, Ppp0ExistsUnlessTheMachineHasNone) {
  Machine("");
  const DEVHANDLE ppp = EtsTCPGetDeviceHandle("ppp0");
  ASSERT_NE(ppp, 0u);
  EXPECT_EQ(EtsTCPGetDeviceHandle("ether0"), 0u);
  EXPECT_EQ(EtsTCPGetDeviceHandle("sl0"), 0u);
  EXPECT_EQ(EtsTCPGetDeviceHandle(nullptr), 0u);
  EXPECT_NE(EtsTCPGetDeviceExtendedInfo(ppp), nullptr);
  const EtsTCPDeviceInstance *instance = EtsTCPGetDeviceInstanceInfo(ppp);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->Device, ppp);
  // A zero time-out polls the event: WAIT_TIMEOUT says that the handle is valid and the event not
  // signalled.
  EXPECT_EQ(WaitForSingleObject(instance->StopEvent, 0), WAIT_TIMEOUT);

  Machine("[Net]\nppp0 = none\n");
  EXPECT_EQ(EtsTCPGetDeviceHandle("ppp0"), 0u);
  // With ppp0 gone there is no name to look a handle up by, so a literal one is used; it must
  // yield no instance record.
  EXPECT_EQ(EtsTCPGetDeviceInstanceInfo(2), nullptr);
}

TEST_F(StackModel, ConfigurationsTheStackRefuses) {
  Machine("[PCI]\n00:06.0 = 10ec:8139\n");
  const EtsTCPDeviceCfg record = MakeRecord(0, 0);
  const DEVHANDLE ether = EtsTCPRtlMakeDevice(&record);
  const DEVHANDLE ppp = EtsTCPGetDeviceHandle("ppp0");
  EtsTCPDeviceCfg cfg{};
  // The current record is read first and then altered, so that the fields not under test keep
  // their values.
  ASSERT_TRUE(EtsTCPGetDeviceCfg(ether, &cfg));
  cfg.IpAddress = Ip("10.0.0.5");
  cfg.SubnetMask = Ip("255.255.0.0");
  EXPECT_EQ(EtsTCPConfigureDevice(ether, &cfg, nullptr), 0);

  struct Case {
    const char *what, *address, *mask;
    DEVHANDLE device;
    int result;
  } const cases[] = {
      {"mask with a hole", "10.0.0.6", "255.0.255.0", ether, -1},
      {"mask ones behind zeros", "10.0.0.6", "0.255.255.255", ether, -1},
      {"empty mask", "10.0.0.6", "0.0.0.0", ether, 0},
      {"full mask", "10.0.0.5", "255.255.255.255", ether, 0},
      {"ppp0 on ether0's address", "10.0.0.5", "0.0.0.0", ppp, -1},
      {"ppp0 on its own", "192.168.1.2", "0.0.0.0", ppp, 0},
      {"ether0 on ppp0's address", "192.168.1.2", "255.255.255.0", ether, -1},
  };
  for (const Case &c : cases) {
    EtsTCPDeviceCfg next{};
    ASSERT_TRUE(EtsTCPGetDeviceCfg(c.device, &next));
    next.IpAddress = Ip(c.address);
    next.SubnetMask = Ip(c.mask);
    EXPECT_EQ(EtsTCPConfigureDevice(c.device, &next, nullptr), c.result) << c.what;
  }
  EtsTCPDeviceCfg kept{};
  ASSERT_TRUE(EtsTCPGetDeviceCfg(ether, &kept));
  EXPECT_EQ(kept.IpAddress, Ip("10.0.0.5")) << "refusals keep the last configuration";

  EXPECT_EQ(EtsTCPBringDeviceUp(ether), 0);
  // Even the record the device already holds is refused while it is up; the same call succeeds
  // once it is down.
  EXPECT_EQ(EtsTCPConfigureDevice(ether, &kept, nullptr), -1) << "a device that is up";
  EXPECT_EQ(EtsTCPBringDeviceDown(ether), 0);
  EXPECT_EQ(EtsTCPConfigureDevice(ether, &kept, nullptr), 0);
  // 0x77 is a handle that no make call or lookup returned here.
  EXPECT_EQ(EtsTCPConfigureDevice(0x77, &kept, nullptr), -1);
  EXPECT_EQ(EtsTCPBringDeviceDown(0x77), -1);
}

// The caller states the record's size in Common.Size, and the call succeeds when that is the size
// for the device's kind: the plain one for ether0, the PPP one for ppp0.
TEST_F(StackModel, StatusRecordsHaveTheirDeviceKindsSize) {
  Machine("[PCI]\n00:06.0 = 10ec:8139\n");
  const EtsTCPDeviceCfg record = MakeRecord(0, 0);
  const DEVHANDLE ether = EtsTCPRtlMakeDevice(&record);
  const DEVHANDLE ppp = EtsTCPGetDeviceHandle("ppp0");
  EtsTCPPppStatus status{};
  // Returns the status flags, or -1 if the call was refused, which keeps a refusal apart from a
  // device with no flags set. The record is cleared each time so that flags from an earlier call
  // cannot show through.
  auto flags = [&](DEVHANDLE device, DWORD size) -> long {
    status = {};
    status.Common.Size = size;
    return EtsTCPGetDeviceStatus(device, &status.Common) ? long(status.Common.Flags) : -1;
  };
  EXPECT_EQ(flags(ether, kEtsDeviceStatusSize), 0);
  EXPECT_EQ(flags(ether, kEtsPppStatusSize), -1);
  EXPECT_EQ(flags(ppp, kEtsDeviceStatusSize), -1);
  EXPECT_EQ(flags(ppp, kEtsSlipStatusSize), -1);
  EXPECT_EQ(flags(ppp, kEtsPppStatusSize), 0);
  EXPECT_EQ(flags(0x77, kEtsDeviceStatusSize), -1);

  // Bringing the device up needs an accepted address first. From here the flags follow the steps:
  // configured after the address, configured and up after the start, configured alone again after
  // the stop.
  EXPECT_EQ(EtsTCPBringDeviceUp(ether), -1) << "no address yet";
  EtsTCPDeviceCfg cfg{};
  ASSERT_TRUE(EtsTCPGetDeviceCfg(ether, &cfg));
  cfg.IpAddress = Ip("10.0.0.5");
  ASSERT_EQ(EtsTCPConfigureDevice(ether, &cfg, nullptr), 0);
  EXPECT_EQ(flags(ether, kEtsDeviceStatusSize), long(kEtsDeviceConfigured));
  EXPECT_EQ(EtsTCPBringDeviceUp(ether), 0);
  EXPECT_EQ(flags(ether, kEtsDeviceStatusSize), long(kEtsDeviceConfigured | kEtsDeviceUp));
  EXPECT_EQ(EtsTCPBringDeviceDown(ether), 0);
  EXPECT_EQ(flags(ether, kEtsDeviceStatusSize), long(kEtsDeviceConfigured));
}

// A null pointer leaves its record out of the call, in reading as in writing. The general record
// is set alone, then the other two, so the 50 sockets must survive the second call.
TEST_F(StackModel, StackSettingsAreKeptRecordByRecord) {
  Machine("");
  EtsTCPGeneralCfg general{};
  EtsTCPNameServerCfg names{};
  EtsTCPGatewayCfg gateway{};
  ASSERT_TRUE(EtsTCPGetStackCfg(&general, &names, &gateway));
  EXPECT_EQ(general.Forward, 1u);
  general.Sockets = 50;
  general.Forward = 0;
  ASSERT_TRUE(EtsTCPSetStackCfg(&general, nullptr, nullptr));
  names.Primary = Ip("10.0.0.53");
  // Address first, then the device number that is read back below.
  gateway = {Ip("10.0.0.1"), 2};
  ASSERT_TRUE(EtsTCPSetStackCfg(nullptr, &names, &gateway));
  EtsTCPGeneralCfg generalBack{};
  EtsTCPNameServerCfg namesBack{};
  EtsTCPGatewayCfg gatewayBack{};
  ASSERT_TRUE(EtsTCPGetStackCfg(&generalBack, nullptr, nullptr));
  ASSERT_TRUE(EtsTCPGetStackCfg(nullptr, &namesBack, &gatewayBack));
  EXPECT_EQ(generalBack.Sockets, 50u);
  EXPECT_EQ(generalBack.Forward, 0u);
  EXPECT_EQ(namesBack.Primary, Ip("10.0.0.53"));
  EXPECT_EQ(gatewayBack.Address, Ip("10.0.0.1"));
  EXPECT_EQ(gatewayBack.Device, 2u);
}

// A socket bound to ether0's configured address listens on the host address
// the machine description gives ether0, on its remapped port, and reports the
// panel's address; an address no device holds cannot be bound.
TEST_F(StackModel, SocketsBoundToADeviceAddressAnswerAtItsHostAddress) {
  Machine("[PCI]\n00:06.0 = 10ec:8139\n[Net]\nether0 = 127.0.0.3\n[PortMap]\n1200=0\n");
  const EtsTCPDeviceCfg record = MakeRecord(0, 0);
  const DEVHANDLE ether = EtsTCPRtlMakeDevice(&record);
  EtsTCPDeviceCfg cfg{};
  ASSERT_TRUE(EtsTCPGetDeviceCfg(ether, &cfg));
  // The device must hold the address before the bind below, which looks for a device with it.
  cfg.IpAddress = Ip("10.0.0.5");
  ASSERT_EQ(EtsTCPConfigureDevice(ether, &cfg, nullptr), 0);
  WSADATA data;
  ASSERT_EQ(winsock::WSAStartup(MAKEWORD(1, 1), &data), 0);

  SOCKET stray = winsock::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in nowhere{};
  nowhere.sin_family = AF_INET;
  nowhere.sin_port = winsock::htons(1200);
  nowhere.sin_addr.s_addr = Ip("10.0.0.6");
  EXPECT_EQ(winsock::bind(stray, reinterpret_cast<sockaddr *>(&nowhere), sizeof nowhere),
            SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), WSAEADDRNOTAVAIL);
  winsock::closesocket(stray);

  SOCKET listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
  // Copies family and port from the refused address, so the IP address is the one difference
  // between the two binds.
  sockaddr_in panel = nowhere;
  panel.sin_addr.s_addr = Ip("10.0.0.5");
  ASSERT_EQ(winsock::bind(listener, reinterpret_cast<sockaddr *>(&panel), sizeof panel), 0)
      << winsock::WSAGetLastError();
  ASSERT_EQ(winsock::listen(listener, 1), 0);
  sockaddr_in bound{};
  int length = sizeof bound;
  ASSERT_EQ(winsock::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &length), 0);
  EXPECT_STREQ(winsock::inet_ntoa(bound.sin_addr), "10.0.0.5");
  EXPECT_EQ(length, 16);
  // Eight bytes cannot hold the 16-byte address, so the call must fail instead of writing part of
  // it.
  int shortLength = 8;
  EXPECT_EQ(winsock::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &shortLength),
            SOCKET_ERROR);

  const std::string port = std::to_string(host::net::PublishedPort(true, 1200));
  // popen returns without waiting for nc, and accept below blocks until it connects. With -N nc
  // shuts down its sending side at the end of its input, which ends the receive loop; -w 10 bounds
  // its waiting.
  FILE *nc = popen(("printf 'to ether0' | nc -N -w 10 127.0.0.3 " + port).c_str(), "r");
  ASSERT_NE(nc, nullptr);
  SOCKET connection = winsock::accept(listener, nullptr, nullptr);
  ASSERT_NE(connection, INVALID_SOCKET) << winsock::WSAGetLastError();
  std::string got;
  char buffer[64];
  // TCP may deliver the text in pieces, so they are joined until recv returns 0 at the end of the
  // stream or an error.
  for (int n; (n = winsock::recv(connection, buffer, sizeof buffer, 0)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "to ether0");
  EXPECT_EQ(pclose(nc), 0);
  winsock::closesocket(connection);
  winsock::closesocket(listener);
}

} // namespace
