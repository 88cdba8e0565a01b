/*
 * Gives the host's wall clock as local calendar time, moved on by the seconds that earlier reads
 * have added. That total is atomic and shared by all callers.
 */
#include "host/hw/rtc.h"

#include <atomic>
#include <ctime>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"

namespace host {
namespace {

// Set by a test, or else [RTC] StepPerRead of the machine description.
std::atomic<long> stepPerRead{-1};
std::atomic<std::int64_t> stepped{0}; // seconds the reads have moved the clock on

unsigned StepPerRead() {
  const long set = stepPerRead.load();
  // A step of 0 set by a test counts as set and overrides the machine description; only the
  // initial -1 falls through.
  if (set >= 0)
    return static_cast<unsigned>(set);
  const long described = Machine().Number("RTC", "StepPerRead", 0);
  return described > 0 && described < 3600 ? static_cast<unsigned>(described) : 0;
}

} // namespace

void RtcSetStepPerRead(unsigned seconds) {
  stepPerRead = static_cast<long>(seconds);
}

} // namespace host

extern "C" BOOL EtsGetRTCTime(SYSTEMTIME *time) {
  if (!time)
    return FALSE;
  // fetch_add returns the total before this read's step: with a step of 5, successive reads run 0,
  // 5 and 10 seconds ahead.
  std::int64_t now = host::ClockWallMs() / 1000 + host::stepped.fetch_add(host::StepPerRead());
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
