#pragma once
// The battery-backed real-time clock, read from the host clock.

#include <cstdint>

#include "host/kernel/win_types.h"

namespace host {

// Tests: every read of the clock moves it on by this many seconds (0: off),
// so that code that waits for the clock to tick a few seconds finishes at once.
// Until a test sets it, [RTC] StepPerRead of the machine description holds.
void RtcSetStepPerRead(unsigned seconds);

} // namespace host

extern "C" {
// Reads the clock as local calendar time; FALSE when there is no clock.
BOOL EtsGetRTCTime(SYSTEMTIME *time);
}
