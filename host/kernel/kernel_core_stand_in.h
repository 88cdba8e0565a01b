#pragma once
// Stand-in for the kernel core's clock and event chains until they are in
// the tree (same names and signatures as there).

#include <cstdint>

#include "host/kernel/win_types.h"

namespace host {
std::uint64_t ClockNowMs();
std::int64_t ClockWallMs();
void RunExitCallbacks(DWORD exitCode);
int RaisePointerEvent(void *record);
} // namespace host
