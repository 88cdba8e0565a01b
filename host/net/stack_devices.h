#pragma once
// Inside the stack model: its devices and the machine description's [Net]
// and [ISA] sections. The Ethernet drivers make "ether0" through
// StackMakeEthernet; everything else goes through tcp_stack.h.

#include <cstdint>
#include <string>

#include "host/net/tcp_stack.h"

namespace host::net {

// Makes "ether0" for a driver whose controller was found; 0 when the stack
// already has it.
DEVHANDLE StackMakeEthernet(const EtsTCPDeviceCfg &cfg);

// An [ISA] entry "<name> = io=<hex> irq=<decimal>": true when the card is
// there (io and irq filled).
bool IsaCard(const std::string &name, std::uint32_t &io, std::uint32_t &irq);

} // namespace host::net
