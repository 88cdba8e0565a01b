#pragma once
// Inside the stack model: its devices and the machine description's [Net]
// and [ISA] sections. The Ethernet drivers make "ether0" through
// StackMakeEthernet; everything else goes through tcp_stack.h.

#include <cstdint>
#include <string>

#include "host/net/tcp_stack.h"

namespace host::net {

enum class EthernetDriver { Ne2000, Rtl81x9, Tc509, Intel8255x };

// Makes "ether0" for a driver whose controller was found; 0 when the stack
// already has it.
DEVHANDLE StackMakeEthernet(EthernetDriver driver, const EtsTCPDeviceCfg &cfg);

// An [ISA] entry "<name> = io=<hex> irq=<decimal>": true when the card is
// there (io and irq filled).
bool IsaCard(const std::string &name, std::uint32_t &io, std::uint32_t &irq);

} // namespace host::net
