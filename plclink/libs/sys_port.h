#pragma once
// The port entries that downloaded PLC programs import by name, with the
// library calling convention, over the port bus (host/hw/port_bus.h): every
// device model answers there, nothing reaches real hardware. The interrupt
// controllers (0x20-0x21, 0xA0-0xA1) are kept from the program, so that it
// cannot stop the tick: an access touching them reads all ones and writes
// nothing (the write entries give FALSE).

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
PLC_ENTRY std::uint8_t SysPortIn(std::uint16_t port);
PLC_ENTRY std::uint16_t SysPortInW(std::uint16_t port);
PLC_ENTRY std::uint32_t SysPortInD(std::uint16_t port);
PLC_ENTRY PlcBool SysPortOut(std::uint16_t port, std::uint8_t value);
PLC_ENTRY PlcBool SysPortOutW(std::uint16_t port, std::uint16_t value);
PLC_ENTRY PlcBool SysPortOutD(std::uint16_t port, std::uint32_t value);
// Width 1, 2 or 4 bytes; INP gives 0xFFFFFFFF and OUTP FALSE for any other
// width, without a bus access.
PLC_ENTRY std::uint32_t INP(std::uint8_t size, std::uint16_t port);
PLC_ENTRY PlcBool OUTP(std::uint8_t size, std::uint16_t port, std::uint32_t value);
}
