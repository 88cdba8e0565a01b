#pragma once
// The driver's start settings: the HMI's configuration record merged with
// the [SoftPLC] section of SERVICE.INI, handed to the soft PLC's start-up.

#include <cstdint>

#include "host/hmi/hmi_abi.h"

struct DriverSettings {
  std::uint8_t driverId;
  std::uint8_t areaPresent[5]; // I, Q, M, P, GV
  std::uint8_t comPort;
  std::uint8_t stopBits;
  std::uint8_t irq;
  std::uint8_t lptNumber;
  std::uint8_t canBoardKind;
  std::uint32_t boardAddress;
  char parity;
  std::uint32_t comSpeed;
  std::uint32_t canBaudRate;
  std::uint8_t canNodeAddress;
  std::uint8_t bootProject;  // 0 skips loading the boot project
  std::uint8_t ethernetLink; // 1: programming link over TCP on ethPort
  std::uint16_t ethPort;
};

constexpr std::int16_t kResultWrongDriverId = -14;

extern DriverSettings DriverSettingsRecord;

// Fills DriverSettingsRecord; prints the configuration when printConfig is
// non-zero. 0, or -14 when the record is not meant for this driver.
std::int16_t DriverSettingsRead(const DriverConfig &config, std::uint32_t printConfig);
