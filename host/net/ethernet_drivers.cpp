// The stack's Ethernet drivers, as far as the panel sees them: each finds its
// controller (on the PCI bus, or as an [ISA] card of the machine
// description) and then makes "ether0". The chips themselves are not
// modelled: traffic goes through the host's own network.
#include <initializer_list>

#include "host/hw/pci.h"
#include "host/net/stack_devices.h"

namespace {

struct PciId {
  WORD vendor, device;
};

bool FindPci(std::initializer_list<PciId> ids, EtsPCIDevice &found) {
  if (!EtsPCIInit())
    return false;
  for (const PciId &id : ids)
    if (EtsPCIFindDevice(id.device, id.vendor, 0, &found))
      return true;
  return false;
}

bool PciThere(std::initializer_list<PciId> ids) {
  EtsPCIDevice found{};
  return FindPci(ids, found);
}

// An NE2000 answers at the I/O base and interrupt it is set to: a PCI
// RTL8029 at its first base address, or an ISA card.
bool Ne2000There(const EtsTCPDeviceCfg &cfg) {
  EtsPCIDevice pci{};
  if (FindPci({{0x10EC, 0x8029}}, pci) && EtsPCIReadCfgDWord(&pci, 0x10)) {
    const DWORD base = pci.Value & ~DWORD{3};
    if (EtsPCIReadCfgByte(&pci, 0x3C) && base == cfg.IoBase && pci.Value == cfg.Irq)
      return true;
  }
  std::uint32_t io = 0, irq = 0;
  return host::net::IsaCard("NE2000", io, irq) && io == cfg.IoBase && irq == cfg.Irq;
}

DEVHANDLE Make(bool controllerThere, const EtsTCPDeviceCfg *cfg) {
  if (!cfg || !controllerThere)
    return 0;
  return host::net::StackMakeEthernet(*cfg);
}

} // namespace

extern "C" {

DEVHANDLE EtsTCPNe2kMakeDevice(const EtsTCPDeviceCfg *cfg) {
  return Make(cfg && Ne2000There(*cfg), cfg);
}

DEVHANDLE EtsTCPRtlMakeDevice(const EtsTCPDeviceCfg *cfg) {
  return Make(PciThere({{0x10EC, 0x8139}, {0x10EC, 0x8129}}), cfg);
}

DEVHANDLE EtsTCP3c509MakeDevice(const EtsTCPDeviceCfg *cfg) {
  std::uint32_t io = 0, irq = 0;
  return Make(host::net::IsaCard("3c509", io, irq), cfg);
}

DEVHANDLE EtsTCPIntel8255xMakeDevice(const EtsTCPDeviceCfg *cfg) {
  return Make(PciThere({{0x8086, 0x1209}, {0x8086, 0x1229}}), cfg);
}

} // extern "C"
