/*
 * Defines the start values that hold until StartPlcSystem overwrites them.
 */
#include "plclink/kernel/plc_start_settings.h"

std::uint8_t ComPort = 1;
std::uint32_t ComSpeed = 38400;
std::uint16_t EthPort = 1200;
std::uint8_t EthLinkFlag = 0;
std::uint8_t PlcSkipBootProject = 0;
