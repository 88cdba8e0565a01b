/*
 * Fills the program's clock records. Each clock call checks that the instance is readable, takes
 * the record's address from it, and checks that the record is writable before storing; if either
 * check fails it returns with nothing written. The init entries clear their record and hand the
 * flag back.
 */
#include "plclink/libs/sys_time.h"

#include <ctime>

#include "host/kernel/clock.h"
#include "host/kernel/dos_crt.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/libs/plc_ranges.h"

extern "C" void CurTime(iec::CurTimeInstance *instance) {
  if (!PlcRecordReadable(instance))
    return;
  auto *record = PlcPointer<iec::SysTime64>(instance->time64);
  if (!PlcRecordWritable(record))
    return;
  // The product wraps in 32 bits, about every 4.29 million ticks: tick 4294968 gives 704, so a
  // later reading can be lower than an earlier one.
  record->low = static_cast<std::uint32_t>(EtsGetTickCount()) * 1000u;
  record->high = 0;
}

extern "C" void CurTimeEx(iec::CurTimeExInstance *instance) {
  if (!PlcRecordReadable(instance))
    return;
  auto *record = PlcPointer<iec::SystemTimeDate>(instance->timeDate);
  if (!PlcRecordWritable(record))
    return;
  const time_t now = dos_time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  record->reserved0 = 0;
  record->reserved1 = 0;
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  record->year = static_cast<std::uint16_t>(local.tm_year + 1900);
  record->month = static_cast<std::uint16_t>(local.tm_mon + 1);
  record->day = static_cast<std::uint16_t>(local.tm_mday);
  record->hour = static_cast<std::uint16_t>(local.tm_hour);
  record->minute = static_cast<std::uint16_t>(local.tm_min);
  record->second = static_cast<std::uint16_t>(local.tm_sec);
  record->milliseconds = 0;
  record->dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
}

extern "C" PlcBool CurTimeinit(iec::CurTimeInstance *instance, std::uint8_t flag) {
  PlcRecordClear(instance);
  return flag;
}

extern "C" PlcBool CurTimeExinit(iec::CurTimeExInstance *instance, std::uint8_t flag) {
  PlcRecordClear(instance);
  return flag;
}

extern "C" PlcBool SysTime64init(iec::SysTime64 *record, std::uint8_t flag) {
  PlcRecordClear(record);
  return flag;
}

extern "C" PlcBool SystemTimeDateinit(iec::SystemTimeDate *record, std::uint8_t flag) {
  PlcRecordClear(record);
  return flag;
}
