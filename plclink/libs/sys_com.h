#pragma once
// The serial-port entries that downloaded PLC programs import by name, with
// the library calling convention, over the kernel's Win32 communication
// calls.
//
// The program's ports are tokens of its own: the handles SysComOpen gave it
// and it has not closed. Any other value (the programming link's port, say)
// fails (FALSE or 0) and is never closed. Each open port keeps its own
// state: mutex, event and transmit capacity, made by a successful
// SysComSetSettings and replaced by the next; until then reads and writes
// give 0 without touching the port. In tick context the entries only try a
// port's mutex and give 0 when another thread holds it. Buffers must lie
// wholly in PLC memory (plc_ranges.h). ComLibraryReset closes every port the
// program holds.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

namespace iec {

// The part of the settings record the library reads.
struct __attribute__((packed)) COMSETTINGS {
  std::int16_t port;
  std::uint32_t baudRate;
  std::uint8_t stopBits; // 0 one, 1 one and a half, other two
  std::uint8_t parity;   // 1 odd, 2 even, other none
  std::uint32_t unused;
  std::uint32_t bufferSize;
};
static_assert(sizeof(COMSETTINGS) == 16 && offsetof(COMSETTINGS, baudRate) == 2 &&
                  offsetof(COMSETTINGS, stopBits) == 6 && offsetof(COMSETTINGS, parity) == 7 &&
                  offsetof(COMSETTINGS, bufferSize) == 12,
              "the fields the programs lay out");

} // namespace iec

constexpr std::uint32_t kComNoPort = 0xFFFFFFFFu;

extern "C" {
// The handle of "COM<port>", opened exclusively; kComNoPort when it cannot
// be opened (also while the programming link holds it).
PLC_ENTRY std::uint32_t SysComOpen(std::int16_t port);
// Also bound as SysComSettings. Any failure after the handle check closes
// the port, a settings record outside PLC memory too.
PLC_ENTRY PlcBool SysComSetSettings(std::uint32_t handle, const iec::COMSETTINGS *settings);
// What has arrived, up to size bytes, without waiting.
PLC_ENTRY std::uint32_t SysComRead(std::uint32_t handle, void *buffer, std::uint32_t size);
// All size bytes, or 0 and nothing sent when the transmit queue lacks room.
PLC_ENTRY std::uint32_t SysComWrite(std::uint32_t handle, const void *buffer, std::uint32_t size);
PLC_ENTRY PlcBool SysComClose(std::uint32_t handle);
PLC_ENTRY PlcBool SysComSetSettingsEx(std::uint32_t handle, const void *settings);
// Leave the record as it is and give FALSE.
PLC_ENTRY PlcBool COMSETTINGSinit(void *record, std::uint8_t flag);
PLC_ENTRY PlcBool COMSETTINGSEXinit(void *record, std::uint8_t flag);
PLC_ENTRY std::uint32_t SysComGetVersion2300();
PLC_ENTRY std::uint32_t SysComGetVersion1000();
}

// Closes every port the PLC program holds.
void ComLibraryReset();
// Ports the PLC program holds (for checks in tests).
unsigned SysComOpenCount();
