#pragma once
// The clock function blocks that downloaded PLC programs import by name,
// with the library calling convention: CurTime on the kernel's tick count,
// CurTimeEx on the local calendar time of the run-time library
// (dos_time, localtime by the process's TZ).

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

namespace iec {

struct __attribute__((packed)) SysTime64 {
  std::uint32_t low;
  std::uint32_t high;
};
static_assert(sizeof(SysTime64) == 8, "two words");

struct __attribute__((packed)) SystemTimeDate {
  std::uint32_t reserved0;
  std::uint32_t reserved1;
  std::uint16_t year;  // in full
  std::uint16_t month; // 1-12
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint16_t milliseconds; // always 0
  std::uint16_t dayOfWeek;    // 0 = Sunday
};
static_assert(sizeof(SystemTimeDate) == 24 && offsetof(SystemTimeDate, year) == 8 &&
                  offsetof(SystemTimeDate, dayOfWeek) == 22,
              "two words, then eight half words");

// The instances hold the 32-bit addresses of their records.
struct __attribute__((packed)) CurTimeInstance {
  std::uint32_t time64;
};
static_assert(sizeof(CurTimeInstance) == 4, "one address");

struct __attribute__((packed)) CurTimeExInstance {
  std::uint32_t time64; // not used
  std::uint32_t timeDate;
};
static_assert(sizeof(CurTimeExInstance) == 8, "two addresses");

} // namespace iec

extern "C" {
// Low word: the tick count x 1000 modulo 2^32; high word 0.
PLC_ENTRY void CurTime(iec::CurTimeInstance *instance);
PLC_ENTRY void CurTimeEx(iec::CurTimeExInstance *instance);
// Clear the instance or record and give the flag.
PLC_ENTRY PlcBool CurTimeinit(iec::CurTimeInstance *instance, std::uint8_t flag);
PLC_ENTRY PlcBool CurTimeExinit(iec::CurTimeExInstance *instance, std::uint8_t flag);
PLC_ENTRY PlcBool SysTime64init(iec::SysTime64 *record, std::uint8_t flag);
PLC_ENTRY PlcBool SystemTimeDateinit(iec::SystemTimeDate *record, std::uint8_t flag);
}
