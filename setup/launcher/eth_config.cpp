/*
 * Chooses a driver for the Ethernet adapter, has it make the stack's device, and moves address
 * settings between HMI.INI, the caller and the stack. ETHSetupAdapters makes the device; the
 * configure, start and stop operations then find it again by name. ETHLoadConfig only fills a
 * structure, and nothing reaches the stack until ETHConfigConnection gets it. Recorded failures
 * share one error code and text, which a later success here does not clear.
 */
#include "setup/launcher/eth_config.h"

#include <cstdio>
#include <strings.h>

#include "host/kernel/profile.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "setup/launcher/ini_writer.h"

DWORD ethErrCode = 0;
char ethErrMsg[kSetupErrorTextSize] = "";

namespace {

constexpr const char *kDevice = "ether0";
constexpr const char *kHmiIni = ".\\HMI.INI";
constexpr DWORD kNetworkClass = 2;

DWORD gDriverType = 0;

// Shared body of getByte, getWord and getDWord. The flag is cleared here but never set, so a
// caller sets it to true once, makes several reads and tests it at the end.
DWORD ReadRegister(BOOL (*read)(EtsPCIDevice *, DWORD), const char *failure, DWORD offset,
                   const char *name, EtsPCIDevice *device, bool &ok) {
  if (!read(device, offset)) {
    std::printf(failure, name);
    ok = false;
  }
  return device->Value;
}

// Accepts hexadecimal with or without "0x": "300" gives 0x300, which is 768. Text that does not
// start with a hex number gives 0.
std::uint32_t Hex(const char *text) {
  unsigned value = 0;
  return std::sscanf(text, "%X", &value) == 1 ? value : 0;
}

// The device made by one driver, its error text, and its type.
struct Driver {
  DEVHANDLE (*make)(const EtsTCPDeviceCfg *);
  const char *failure;
  DWORD type;
};
const Driver kNe2000{EtsTCPNe2kMakeDevice, "Could not make NE200 device.", kEthDriverNe2000};
const Driver kRealtek{EtsTCPRtlMakeDevice, "Could not make Realtek device.", kEthDriverRtl81x9};
const Driver k3Com{EtsTCP3c509MakeDevice, "Could not make 3Com device.", kEthDriver3c509};
const Driver kIntel{EtsTCPIntel8255xMakeDevice, "Could not make Intel8255 device.",
                    kEthDriverIntel8255x};

int Unsupported(const char *text) {
  SetupErrorRecord(ethErrCode, ethErrMsg, 7, "%s", text);
  return 0;
}

// The driver for the adapter on the PCI bus; null (error recorded) when none.
const Driver *PciDriver(const net_info &info, EtsTCPDeviceCfg &record) {
  if (info.vendorId == 0x10EC) {
    if (info.deviceId == 0x8029) {
      // Only this driver gets its port and interrupt from the PCI registers; for the other
      // adapters the record keeps the zeros it was created with.
      record.IoBase = info.baseAddress;
      record.Irq = info.irq;
      return &kNe2000;
    }
    if (info.deviceId == 0x8139)
      return &kRealtek;
    Unsupported("Devices Supported: RTL8029 / RTL8139A/B/C.");
    return nullptr;
  }
  if (info.vendorId == 0x8086) {
    if (info.deviceId == 0x1209)
      return &kIntel;
    Unsupported("Invalid Intel Device.");
    return nullptr;
  }
  Unsupported("Vendor Not Supported.");
  return nullptr;
}

// The driver RTOS.INI [Network] names; null when none is named (the search's
// error stays) or the name is unknown (error recorded).
const Driver *ConfiguredDriver(EtsTCPDeviceCfg &record) {
  char adapter[60];
  GetPrivateProfileStringA("Network", "Adapter", "", adapter, sizeof adapter, "RTOS.INI");
  if (adapter[0] == '\0')
    return nullptr;
  if (strcasecmp(adapter, "NE2000") == 0) {
    char text[60];
    GetPrivateProfileStringA("Network", "BaseAddress", "", text, sizeof text, "RTOS.INI");
    record.IoBase = Hex(text);
    GetPrivateProfileStringA("Network", "IRQ", "", text, sizeof text, "RTOS.INI");
    // The interrupt is read as hexadecimal too, so "A" means 10 and "10" means 16.
    record.Irq = Hex(text);
    return &kNe2000;
  }
  if (strcasecmp(adapter, "RTL81x9") == 0)
    return &kRealtek;
  if (strcasecmp(adapter, "3Com") == 0)
    return &k3Com;
  Unsupported("Vendor Not Supported.");
  return nullptr;
}

DWORD LoadAddress(const char *key) {
  char text[60];
  GetPrivateProfileStringA("Network", key, "", text, sizeof text, kHmiIni);
  const DWORD address = winsock::inet_addr(text);
  return address == INADDR_NONE ? 0 : address;
}

void SaveAddress(const char *key, DWORD address) {
  winsock::in_addr in;
  in.s_addr = address;
  write_private_profile_string("Network", key, winsock::inet_ntoa(in), kHmiIni);
}

DEVHANDLE Device(const char *operation) {
  const DEVHANDLE device = EtsTCPGetDeviceHandle(kDevice);
  if (!device)
    SetupErrorRecord(ethErrCode, ethErrMsg, 1, "%s: Device %s not found", operation, kDevice);
  return device;
}

} // namespace

DWORD getByte(DWORD offset, const char *name, EtsPCIDevice *device, bool &ok) {
  return ReadRegister(EtsPCIReadCfgByte, "getByte %s failed\n", offset, name, device, ok);
}
DWORD getWord(DWORD offset, const char *name, EtsPCIDevice *device, bool &ok) {
  return ReadRegister(EtsPCIReadCfgWord, "getByte %s failed\n", offset, name, device, ok);
}
DWORD getDWord(DWORD offset, const char *name, EtsPCIDevice *device, bool &ok) {
  return ReadRegister(EtsPCIReadCfgDWord, "getDWord %s failed\n", offset, name, device, ok);
}

int ETHGetInfo(net_info *info) {
  if (!info)
    return 0;
  if (!EtsPCIInit()) {
    SetupErrorRecord(ethErrCode, ethErrMsg, 5, "Could not find a PCI BIOS");
    return 0;
  }
  for (const DWORD *row = pcilist[0]; row[0] != 0xFFFFFFFF; row += 3) {
    // The three parts are already shifted into place and share no bits, so adding them gives the
    // full code: base class 2 with sub-class and interface 0 is 0x020000.
    const DWORD classCode = row[0] + row[1] + row[2];
    for (DWORD index = 0; index < 8; ++index) {
      EtsPCIDevice device{};
      if (!EtsPCIFindDeviceByClass(classCode, index, &device))
        continue;
      bool ok = true;
      // The flag is tested after the read, because a failed read returns the record's old value,
      // which could happen to be 2.
      if (getByte(0x0B, "base class", &device, ok) != kNetworkClass || !ok)
        continue;
      const DWORD vendor = getWord(0x00, "vendor ID", &device, ok);
      const DWORD id = getWord(0x02, "device ID", &device, ok);
      const DWORD irq = getByte(0x3C, "IRQ", &device, ok);
      const DWORD base = getDWord(0x10, "base address 1", &device, ok);
      // The caller's structure is written only when all the reads worked; otherwise the search
      // goes on with the next index.
      if (!ok)
        continue;
      info->vendorId = static_cast<WORD>(vendor);
      info->deviceId = static_cast<WORD>(id);
      info->irq = static_cast<BYTE>(irq);
      // Bit 0 marks an I/O address, which has two type bits; a memory address has four. So 0xE001
      // gives 0xE000 and 0xFEBF0008 gives 0xFEBF0000.
      info->baseAddress = (base & 1) ? base & ~DWORD{3} : base & ~DWORD{0xF};
      return 1;
    }
  }
  SetupErrorRecord(ethErrCode, ethErrMsg, 6, "Could not find a Network device");
  return 0;
}

int ETHSetupAdapters() {
  EtsTCPDeviceCfg record{};
  net_info info{};
  // RTOS.INI is asked only when the bus search fails. An adapter that is found but not supported
  // ends the set-up with PciDriver's error, even if RTOS.INI names a driver.
  const Driver *driver = ETHGetInfo(&info) ? PciDriver(info, record) : ConfiguredDriver(record);
  if (!driver)
    return 0;
  record.Enabled = 1;
  if (!driver->make(&record)) {
    SetupErrorRecord(ethErrCode, ethErrMsg, 4, "%s", driver->failure);
    return 0;
  }
  // Set only once the device exists, so a failed set-up keeps the earlier type.
  gDriverType = driver->type;
  return 1;
}

void ETHLoadConfig(_tagETHConfig &cfg) {
  cfg.ip = LoadAddress("IPAddress");
  cfg.subnetMask = LoadAddress("SubNet");
  cfg.gateway = LoadAddress("Gateway");
}

void ETHSaveConfig(_tagETHConfig &cfg) {
  SaveAddress("IPAddress", cfg.ip);
  SaveAddress("SubNet", cfg.subnetMask);
  SaveAddress("Gateway", cfg.gateway);
}

int ETHConfigConnection(_tagETHConfig &cfg) {
  static const char kOperation[] = "ETHConfigConnection";
  const DEVHANDLE device = Device(kOperation);
  if (!device)
    return 0;
  EtsTCPBringDeviceDown(device);
  EtsTCPDeviceCfg record{};
  // The present configuration is the starting point, so fields not assigned below go back to the
  // stack as they were read.
  EtsTCPGetDeviceCfg(device, &record);
  if (cfg.ip == 0 || cfg.ip == INADDR_NONE) {
    winsock::in_addr in;
    in.s_addr = cfg.ip;
    SetupErrorRecord(ethErrCode, ethErrMsg, 2, "%s: Address %s is invalid.", kOperation,
                     winsock::inet_ntoa(in));
    return 0;
  }
  record.IpAddress = cfg.ip;
  record.SubnetMask = cfg.subnetMask;
  record.Enabled = 1;
  // A configuration the stack refuses leaves the device down: going on would
  // bring it up with the old address and report success.
  if (EtsTCPConfigureDevice(device, &record, nullptr) != 0) {
    SetupErrorRecord(ethErrCode, ethErrMsg, 3, "%s: Device %s not initialized", kOperation,
                     kDevice);
    return 0;
  }
  EtsTCPNameServerCfg nameServers{};
  EtsTCPGatewayCfg gateway{};
  // The stack's settings are read, changed and written back in the same way: the gateway is
  // replaced and tied to this device, and the primary name server is cleared.
  EtsTCPGetStackCfg(nullptr, &nameServers, &gateway);
  gateway.Address = cfg.gateway;
  gateway.Device = device;
  nameServers.Primary = 0;
  EtsTCPSetStackCfg(nullptr, &nameServers, &gateway);
  EtsTCPBringDeviceUp(device);
  return 1;
}

int ETHStartConnection() {
  static const char kOperation[] = "ETHStartConnection";
  const DEVHANDLE device = Device(kOperation);
  if (!device)
    return 0;
  EtsTCPDeviceCfg record{};
  // A device without an address is not brought up. This exit leaves the error code and text as
  // they were.
  if (!EtsTCPGetDeviceCfg(device, &record) || record.IpAddress == 0)
    return 0;
  if (EtsTCPBringDeviceUp(device) == -1) {
    SetupErrorRecord(ethErrCode, ethErrMsg, 3, "%s: Device %s not initialized", kOperation,
                     kDevice);
    return 0;
  }
  return 1;
}

int ETHStopConnection() {
  const DEVHANDLE device = Device("ETHStopConnection");
  if (!device)
    return 0;
  EtsTCPBringDeviceDown(device);
  return 1;
}

const char *ETHGetLastErrorMsg() {
  return ethErrMsg;
}

DWORD GetEthDriverType() {
  return gDriverType;
}

const char *GetEthDriverString(DWORD type) {
  static const char *const kNames[] = {
      "None",           "SMC 8216/8412", "SMC 91c9X",        "NE2000",  "3COM 3c509x",
      "DEC 2114x/PNIC", "AMD ISA PCnet", "AMD PCI PCnet",    "RTL81x9", "Crystal 8900/8920",
      "NS DP83815",     "None",          "Intel 82558/9/9ER"};
  // The driver number is the index: 3 gives "NE2000", 8 gives "RTL81x9" and 12 the last entry.
  // From 13 on the bounds check gives "None".
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "None";
}
