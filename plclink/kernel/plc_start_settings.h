#pragma once
// Settings the soft-PLC start-up takes from the driver's start settings for
// the blocks that start later: the programming link's transport and the PLC
// block's boot-project choice.

#include <cstdint>

extern std::uint8_t ComPort;     // link A's COM port (1..4)
extern std::uint32_t ComSpeed;   // its speed
extern std::uint16_t EthPort;    // link A's TCP port
extern std::uint8_t EthLinkFlag; // 1: link A runs on TCP, not on the COM port
// 1 when the PLC block is to start without loading the boot project.
extern std::uint8_t PlcSkipBootProject;
