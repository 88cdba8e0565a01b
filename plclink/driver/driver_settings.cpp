/*
 * Builds the one settings record from which the soft PLC starts. The HMI's configuration is copied
 * first; then SERVICE.INI decides between a TCP and a serial programming link and whether the boot
 * project loads. The record is filled in place and its address is handed to the PLC by the TX
 * thread, so it must be complete before that thread starts.
 */
#include "plclink/driver/driver_settings.h"

#include <cstdio>
#include <cstring>

#include "host/kernel/profile.h"

DriverSettings DriverSettingsRecord;

namespace {

constexpr const char *kServiceIni = ".\\SERVICE.INI";
constexpr const char *kSection = "SoftPLC";

// The dump prints the byte fields as signed numbers.
int Signed(std::uint8_t value) {
  // A stored 200 prints as -56.
  return std::int8_t(value);
}

void PrintConfiguration(const DriverSettings &s) {
  static const char *const kPresent[] = {
      "Area Ingressi (I)          : presente\n", "Area Uscite (Q)            : presente\n",
      "Area Memoria (M)           : presente\n", "Area Retain (P)            : presente\n",
      "Area Global Variables (GV) : presente\n",
  };
  static const char *const kAbsent[] = {
      "Area Ingressi (I)          : non presente\n", "Area Uscite (Q)            : non presente\n",
      "Area Memoria (M)           : non presente\n", "Area Retain (P) non presente\n",
      "Area Global Variables (GV) : non presente\n",
  };
  for (unsigned area = 0; area < 5; ++area)
    std::fputs(s.areaPresent[area] ? kPresent[area] : kAbsent[area], stdout);
  if (s.ethernetLink)
    std::printf("Eth Debug                  : Port %d\n", int(s.ethPort));
  else
    std::printf("COM Debug                  : COM%d %d-8-%d-%c\n", Signed(s.comPort),
                int(s.comSpeed), Signed(s.stopBits), s.parity);
  std::printf("HW Configuration           : %s LPT%d IRQ = %d  Address = 0x%X\n",
              s.canBoardKind ? "QUORVALE" : "IXXAT", s.canBoardKind ? Signed(s.lptNumber) : 0,
              Signed(s.irq), unsigned(s.boardAddress));
  // The division drops the rest: 500000 prints as 500 k and 83333 as 83 k.
  std::printf("CAN Configuration          : Bauderate = %lu k  Device Adress = %d\n",
              static_cast<unsigned long>(s.canBaudRate / 1000), Signed(s.canNodeAddress));
  std::printf("Operation Mode             : %s\n\n", s.bootProject ? "Normal" : "Skip BootProject");
  std::fflush(stdout);
}

} // namespace

std::int16_t DriverSettingsRead(const DriverConfig &config, std::uint32_t printConfig) {
  DriverSettings &s = DriverSettingsRecord;
  // Clears what an earlier Open left, so after a wrong driver id the record holds that id and
  // zeros.
  s = DriverSettings{};
  s.driverId = config.driverId();
  if (s.driverId != kDriverIdSoftPlc)
    return kResultWrongDriverId;
  for (unsigned area = 0; area < 5; ++area)
    s.areaPresent[area] = config.areaPresent(area);
  s.comPort = config.comPort();
  s.stopBits = config.stopBits();
  s.irq = config.irq();
  s.lptNumber = config.lptNumber();
  s.canBoardKind = config.canBoardKind();
  s.boardAddress = config.boardAddress();
  s.parity = config.parity();
  s.comSpeed = config.comSpeed();
  s.canBaudRate = config.canBaudRate();
  s.canNodeAddress = config.canNodeAddress();

  // Room for three characters and the NUL. A longer entry is cut to fit, so "ETHERNET" also
  // arrives as "ETH". The comparison is case-sensitive: "eth", like a missing entry, selects the
  // serial link.
  char mode[4];
  GetPrivateProfileString(kSection, "DbgMode", "", mode, sizeof mode, kServiceIni);
  if (std::strcmp(mode, "ETH") == 0) {
    s.ethernetLink = 1;
    s.ethPort = std::uint16_t(GetPrivateProfileInt(kSection, "EthPort", 1200, kServiceIni));
  } else {
    // For a serial link the file wins over the HMI's record: port and speed come from it or from
    // the defaults COM1 and 38400, while no parity and one stop bit are fixed. With TCP the HMI's
    // serial values stay in the record but are not printed.
    s.ethernetLink = 0;
    s.comPort = std::uint8_t(GetPrivateProfileInt(kSection, "ComPort", 1, kServiceIni));
    s.comSpeed = std::uint32_t(GetPrivateProfileInt(kSection, "ComSpeed", 38400, kServiceIni));
    s.parity = 'N';
    s.stopBits = 1;
  }
  // Without an entry the boot project is loaded; it takes an explicit 0 to skip it.
  s.bootProject = std::uint8_t(GetPrivateProfileInt(kSection, "BootProject", 1, kServiceIni));
  if (printConfig)
    PrintConfiguration(s);
  return 0;
}
