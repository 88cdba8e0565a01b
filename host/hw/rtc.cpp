#include "host/hw/rtc.h"

#include <atomic>
#include <ctime>

#include "host/kernel/clock.h"

namespace host {
namespace {

std::atomic<unsigned> stepPerRead{0};
std::atomic<std::int64_t> stepped{0}; // seconds the reads have moved the clock on

} // namespace

void RtcSetStepPerRead(unsigned seconds) {
  stepPerRead = seconds;
}

} // namespace host

extern "C" BOOL EtsGetRTCTime(SYSTEMTIME *time) {
  if (!time)
    return FALSE;
  std::int64_t now = host::ClockWallMs() / 1000 + host::stepped.fetch_add(host::stepPerRead);
  std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  if (!localtime_r(&t, &local))
    return FALSE;
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = 0;
  return TRUE;
}
