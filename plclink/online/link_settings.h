#pragma once
// The settings of link A's transport, taken from the driver's start settings
// when the soft PLC starts.

#include <cstdint>

struct DriverSettings;

extern std::uint8_t ComPort;     // COM port number of the serial transport (1)
extern std::uint32_t ComSpeed;   // its speed (38400)
extern std::uint16_t EthPort;    // TCP port of the TCP transport (1200)
extern std::uint8_t EthLinkFlag; // 1: link A runs on TCP, 0: on the serial port

void LinkSettingsLoad(const DriverSettings &settings);
