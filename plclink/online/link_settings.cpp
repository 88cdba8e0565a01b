/*
 * Holds link A's transport settings as globals; the defaults select the serial port until
 * LinkSettingsLoad overwrites all four.
 */
#include "plclink/online/link_settings.h"

#include "plclink/driver/driver_settings.h"

std::uint8_t ComPort = 1;
std::uint32_t ComSpeed = 38400;
std::uint16_t EthPort = 1200;
std::uint8_t EthLinkFlag;

void LinkSettingsLoad(const DriverSettings &settings) {
  ComPort = settings.comPort;
  ComSpeed = settings.comSpeed;
  EthPort = settings.ethPort;
  EthLinkFlag = settings.ethernetLink ? 1 : 0;
}
