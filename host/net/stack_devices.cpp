/*
 * Keeps one process-wide stack record, guarded by one lock, with an Ethernet device that exists
 * once it is made and a PPP device loaded from the machine settings. A device must be given a
 * nonzero address before it can be brought up. For Ethernet, bringing up only sets a flag; for
 * PPP, the calling thread runs the link until it ends, while other threads read its counters or
 * signal its stop event. The address queries map a configured panel address to the host address
 * that stands for it.
 */
#include "host/net/stack_devices.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <strings.h>

#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "host/net/ppp_link.h"

namespace host::net {
namespace {

// Handles start at 1 because 0 is the answer for a device that was not found or not made.
constexpr DEVHANDLE kEtherHandle = 1;
constexpr DEVHANDLE kPppHandle = 2;

// Held by shared_ptr so that a bring-up running without the stack lock keeps its device alive
// across StackReset. The link's state is atomic for the same reason: it is read under a lock the
// running link does not hold.
struct Device {
  const char *name;
  DEVHANDLE handle;
  bool ppp;
  std::uint32_t hostAddress; // network order
  EtsTCPDeviceCfg cfg{};
  EtsTCPPppExtended extended{};
  EtsTCPDeviceInstance instance{};
  bool up = false;      // Ethernet: brought up
  bool running = false; // PPP: a bring-up is running the link
  PppLinkState link;

  Device(const char *deviceName, DEVHANDLE h, bool isPpp, std::uint32_t host)
      : name(deviceName), handle(h), ppp(isPpp), hostAddress(host) {
    // Manual reset, initially unset: a stop stays signalled until EtsTCPBringDeviceUp resets it,
    // even if the link is not yet waiting when it arrives.
    instance = {sizeof(EtsTCPDeviceInstance), h, CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
    if (ppp)
      EtsSetDebugName(instance.StopEvent, "ppp0 stop");
  }
  ~Device() { CloseHandle(instance.StopEvent); }
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  bool Configured() const { return cfg.IpAddress != 0; }
  // For PPP this follows the link, so it can change while the stack lock is held, and it can be
  // false while running is true.
  bool Up() const { return ppp ? link.up.load() : up; }
};

struct Stack {
  std::mutex lock;
  bool loaded = false;
  std::shared_ptr<Device> ether, ppp;
  EtsTCPGeneralCfg general{};
  EtsTCPNameServerCfg nameServers{};
  EtsTCPGatewayCfg gateway{};
  std::uint32_t pppPeerAddress = 0;
};

Stack &TheStack() {
  static Stack *stack = new Stack; // link threads may ask until the very end
  return *stack;
}

// Returns network order. Text that inet_aton rejects gives 0, not the fallback.
std::uint32_t AddressSetting(const char *key, const char *fallback) {
  const std::string text = Machine().Value("Net", key, fallback);
  in_addr address{};
  return inet_aton(text.c_str(), &address) ? address.s_addr : 0;
}

// The stack as it starts: "ppp0" unless [Net] ppp0=none, the general
// settings of a stack that routes and offers 32 sockets.
void Load(Stack &s) {
  // The caller holds the stack lock. Loading once keeps later changes to the settings from being
  // overwritten; StackReset clears the flag.
  if (s.loaded)
    return;
  s.loaded = true;
  s.general = {0, 32, 0, 1};
  s.nameServers = {};
  s.gateway = {};
  s.pppPeerAddress = AddressSetting("PppPeer", "192.168.1.1");
  if (strcasecmp(Machine().Value("Net", "ppp0").c_str(), "none") != 0) {
    s.ppp = std::make_shared<Device>("ppp0", kPppHandle, true, AddressSetting("ppp0", "127.0.0.2"));
    s.ppp->cfg.IoBase = 1;
    s.ppp->cfg.Speed = 115200;
    s.ppp->cfg.LinkMode = kEtsPppDirect;
  }
}

// The caller holds the stack lock. Null means an unknown handle or a device that does not exist.
std::shared_ptr<Device> Find(Stack &s, DEVHANDLE handle) {
  Load(s);
  if (handle == kEtherHandle)
    return s.ether;
  if (handle == kPppHandle)
    return s.ppp;
  return nullptr;
}

// A mask is contiguous when its ones, in host order, all lead.
bool Contiguous(std::uint32_t networkMask) {
  const std::uint32_t zeros = ~ntohl(networkMask);
  return (zeros & (zeros + 1)) == 0;
}

// The device itself is left out, so it can be configured again with the address it already has.
bool HeldByOther(const Stack &s, const Device &self, std::uint32_t address) {
  for (const std::shared_ptr<Device> &other : {s.ether, s.ppp})
    if (other && other.get() != &self && other->Configured() && other->cfg.IpAddress == address)
      return true;
  return false;
}

// A PPP device's port: a COM number, or the I/O base of a standard port.
int ComPort(DWORD value) {
  // The order gives the COM number: 0x2F8 is at index 1 and yields 2. Any other value yields 0.
  static const DWORD kBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  if (value >= 1 && value <= 4)
    return static_cast<int>(value);
  for (int n = 0; n < 4; ++n)
    if (kBases[n] == value)
      return n + 1;
  return 0;
}

// Gathers what the link needs while the lock is held, since PppRunLink then works from this copy
// without it.
PppLinkSettings LinkSettings(const Stack &s, const Device &d) {
  PppLinkSettings settings;
  settings.port = ComPort(d.cfg.IoBase);
  settings.speed = d.cfg.Speed;
  settings.modem = (d.cfg.LinkMode & 1) != 0;
  settings.localAddress = d.cfg.IpAddress;
  settings.peerAddress = s.pppPeerAddress;
  // Only a direct cable has a script. The list ends at the first entry with a null Send; a null
  // Expect becomes an empty string, as std::string cannot be built from null.
  if (!settings.modem)
    for (const EtsTCPPppScriptEntry *step = d.extended.Script; step && step->Send; ++step)
      settings.script.push_back({step->Send, step->Expect ? step->Expect : "", step->Seconds});
  if (d.extended.CheckPeer)
    settings.peerCheck = d.extended.PeerCheck;
  return settings;
}

} // namespace

DEVHANDLE StackMakeEthernet(const EtsTCPDeviceCfg &cfg) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  Load(s);
  if (s.ether)
    return 0;
  // The passed address and mask are dropped below, so the device stays unconfigured until
  // EtsTCPConfigureDevice gives it an address.
  s.ether = std::make_shared<Device>("ether0", kEtherHandle, false,
                                     AddressSetting("ether0", "127.0.0.1"));
  s.ether->cfg = cfg;
  s.ether->cfg.IpAddress = 0;
  s.ether->cfg.SubnetMask = 0;
  return kEtherHandle;
}

// An entry "io=300 irq=5" gives io 0x300 (768) and irq 5: io is read as hex, irq as decimal. A
// missing field gives 0, other fields are skipped, and without an entry the outputs are left
// untouched.
bool IsaCard(const std::string &name, std::uint32_t &io, std::uint32_t &irq) {
  const std::string entry = Machine().Value("ISA", name);
  if (entry.empty())
    return false;
  std::istringstream fields(entry);
  io = irq = 0;
  for (std::string field; fields >> field;) {
    if (field.rfind("io=", 0) == 0)
      io = static_cast<std::uint32_t>(std::strtoul(field.c_str() + 3, nullptr, 16));
    else if (field.rfind("irq=", 0) == 0)
      irq = static_cast<std::uint32_t>(std::strtoul(field.c_str() + 4, nullptr, 10));
  }
  return true;
}

void StackReset() {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  s.ether.reset();
  s.ppp.reset();
  s.loaded = false;
}

// The device need only be configured, not up. On false, hostAddress is left as it was.
bool DeviceHostAddress(std::uint32_t panelAddress, std::uint32_t &hostAddress) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  // A stack nobody set up has no configured address; a bind does not set it up.
  for (const std::shared_ptr<Device> &d : {s.ether, s.ppp})
    if (d && d->Configured() && d->cfg.IpAddress == panelAddress) {
      hostAddress = d->hostAddress;
      return true;
    }
  return false;
}

// Includes devices not yet configured, and lists a host address shared by both devices once.
std::vector<std::uint32_t> DeviceHostAddresses() {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  Load(s);
  std::vector<std::uint32_t> addresses;
  for (const std::shared_ptr<Device> &d : {s.ether, s.ppp})
    if (d && std::find(addresses.begin(), addresses.end(), d->hostAddress) == addresses.end())
      addresses.push_back(d->hostAddress);
  return addresses;
}

// When both devices share a host address, one of them being configured and up is enough.
bool DeviceServes(std::uint32_t hostAddress) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  for (const std::shared_ptr<Device> &d : {s.ether, s.ppp})
    if (d && d->hostAddress == hostAddress && d->Configured() && d->Up())
      return true;
  return false;
}

} // namespace host::net

using host::net::Device;
using host::net::Stack;
using host::net::TheStack;

extern "C" {

DEVHANDLE EtsTCPGetDeviceHandle(const char *name) {
  if (!name)
    return 0;
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  host::net::Load(s);
  for (const std::shared_ptr<Device> &d : {s.ether, s.ppp})
    if (d && std::strcmp(d->name, name) == 0)
      return d->handle;
  return 0;
}

BOOL EtsTCPGetDeviceCfg(DEVHANDLE device, EtsTCPDeviceCfg *cfg) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  if (!d || !cfg)
    return FALSE;
  *cfg = d->cfg;
  return TRUE;
}

int EtsTCPConfigureDevice(DEVHANDLE device, const EtsTCPDeviceCfg *cfg,
                          const EtsTCPPppExtended *extended) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  // Refused for the whole PPP run, even between calls, because the link works from settings copied
  // at bring-up and would not see the change.
  if (!d || !cfg || d->Up() || d->running)
    return -1;
  // Address 0 skips the duplicate check, as it returns the device to unconfigured.
  if (!host::net::Contiguous(cfg->SubnetMask) ||
      (cfg->IpAddress != 0 && host::net::HeldByOther(s, *d, cfg->IpAddress)))
    return -1;
  d->cfg = *cfg;
  // A null extended keeps the earlier one.
  if (d->ppp && extended)
    d->extended = *extended;
  return 0;
}

const EtsTCPPppExtended *EtsTCPGetDeviceExtendedInfo(DEVHANDLE device) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  return d && d->ppp ? &d->extended : nullptr;
}

const EtsTCPDeviceInstance *EtsTCPGetDeviceInstanceInfo(DEVHANDLE device) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  return d ? &d->instance : nullptr;
}

BOOL EtsTCPGetDeviceStatus(DEVHANDLE device, EtsTCPDeviceStatus *status) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  // The size must match the device's kind exactly; the cast to the larger PPP record below relies
  // on it.
  if (!d || !status || status->Size != (d->ppp ? kEtsPppStatusSize : kEtsDeviceStatusSize))
    return FALSE;
  const host::net::PppLinkState &link = d->link;
  status->PacketsIn = link.packetsIn;
  status->PacketsOut = link.packetsOut;
  status->Flags = (d->Configured() ? kEtsDeviceConfigured : 0) | (d->Up() ? kEtsDeviceUp : 0);
  if (d->ppp) {
    auto *ppp = reinterpret_cast<EtsTCPPppStatus *>(status);
    ppp->Phase = link.phase;
    ppp->LocalAddress = link.localAddress;
    ppp->PeerAddress = link.peerAddress;
    ppp->Calls = link.calls;
    ppp->EchoesAnswered = link.echoesAnswered;
    ppp->IpDropped = link.ipDropped;
    ppp->BadFrames = link.badFrames;
    ppp->Reserved = 0;
  }
  return TRUE;
}

// Blocks for PPP until the link ends and returns the link's result; Ethernet returns at once.
int EtsTCPBringDeviceUp(DEVHANDLE device) {
  Stack &s = TheStack();
  std::unique_lock<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  if (!d || !d->Configured())
    return -1;
  if (!d->ppp) {
    d->up = true;
    return 0;
  }
  if (d->running)
    return -1;
  // Set before the lock is released, so that a second bring-up is refused and a bring-down knows
  // to signal the stop.
  d->running = true;
  const host::net::PppLinkSettings settings = host::net::LinkSettings(s, *d);
  // Holding the lock during the run would block every other stack call, including the bring-down
  // that ends it.
  guard.unlock();
  const int result = host::net::PppRunLink(settings, d->link, d->instance.StopEvent);
  guard.lock();
  // The stop is used up: a later bring-up must not end at once.
  ResetEvent(d->instance.StopEvent);
  // Cleared under the same lock as the reset, so no stop can be set in between and linger into the
  // next run.
  d->running = false;
  return result;
}

// Only asks a PPP link to stop and does not wait for it: configuring is refused until the bring-up
// has returned. A device that is already down also gives 0.
int EtsTCPBringDeviceDown(DEVHANDLE device) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Device> d = host::net::Find(s, device);
  if (!d)
    return -1;
  d->up = false;
  if (d->running)
    SetEvent(d->instance.StopEvent);
  return 0;
}

BOOL EtsTCPGetStackCfg(EtsTCPGeneralCfg *general, EtsTCPNameServerCfg *nameServers,
                       EtsTCPGatewayCfg *gateway) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  host::net::Load(s);
  if (general)
    *general = s.general;
  if (nameServers)
    *nameServers = s.nameServers;
  if (gateway)
    *gateway = s.gateway;
  return TRUE;
}

BOOL EtsTCPSetStackCfg(const EtsTCPGeneralCfg *general, const EtsTCPNameServerCfg *nameServers,
                       const EtsTCPGatewayCfg *gateway) {
  Stack &s = TheStack();
  std::lock_guard<std::mutex> guard(s.lock);
  // Loading first matters here: a later first load would replace the values set below with the
  // defaults.
  host::net::Load(s);
  if (general)
    s.general = *general;
  if (nameServers)
    s.nameServers = *nameServers;
  if (gateway)
    s.gateway = *gateway;
  return TRUE;
}

} // extern "C"
