#pragma once
// The PCI configuration space of the panel, filled from the machine
// description's [PCI] section (format in host/README.md). Functions are found
// by id or class code in bus, device, function order; configuration
// registers are read and written with the widths and alignment a PCI BIOS
// allows (a word on an even register, a double word on a multiple of 4).
// Accesses land in the bus trace with the address bus << 16 | device << 11 |
// function << 8 | register.

#include <cstdint>

#include "host/hw/bus_trace.h"
#include "host/kernel/win_types.h"

// The kernel's PCI device record: where a function sits, and the value of the
// last register read.
struct EtsPCIDevice {
  DWORD Bus;
  DWORD Device;
  DWORD Function;
  DWORD Value;
};

extern "C" {
// TRUE when the board has a PCI BIOS.
BOOL EtsPCIInit(void);
// The index-th function (from 0) with this device and vendor id, or with this
// class code (base class << 16 | sub-class << 8 | programming interface).
BOOL EtsPCIFindDevice(WORD deviceId, WORD vendorId, DWORD index, EtsPCIDevice *device);
BOOL EtsPCIFindDeviceByClass(DWORD classCode, DWORD index, EtsPCIDevice *device);
// Read one register into device->Value (zero-extended).
BOOL EtsPCIReadCfgByte(EtsPCIDevice *device, DWORD reg);
BOOL EtsPCIReadCfgWord(EtsPCIDevice *device, DWORD reg);
BOOL EtsPCIReadCfgDWord(EtsPCIDevice *device, DWORD reg);
BOOL EtsPCIWriteCfgByte(EtsPCIDevice *device, DWORD reg, BYTE value);
BOOL EtsPCIWriteCfgWord(EtsPCIDevice *device, DWORD reg, WORD value);
BOOL EtsPCIWriteCfgDWord(EtsPCIDevice *device, DWORD reg, DWORD value);
}

namespace host {

// Rebuilds the configuration space from the current machine description
// (tests that load another description call it; the first PCI call of a
// process does it by itself).
void PciReload();

// The double word at register reg of the first function with this id, or
// fallback when there is none (used by the host to place the non-volatile window).
std::uint32_t PciDeviceRegister(std::uint16_t vendorId, std::uint16_t deviceId, unsigned reg,
                                std::uint32_t fallback);

BusTrace &PciTrace();

} // namespace host
