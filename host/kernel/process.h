#pragma once
// How a process of the panel ends.
//
// ExitProcess runs the kernel's exit chain and ends the process. A program
// with an exit hook (EtsCustomExitProcess) takes that over: ExitProcess calls
// the hook instead, the hook runs the exit chain itself (EtsCallExitHandlers)
// and may enter another program; when it returns, EtsExitProcess ends the
// process. So the exit callbacks run exactly once either way.
//
// EtsReset stands for the processor reset: the process ends at once with
// kResetExitStatus, nothing flushed or closed, so that whoever started it
// can tell a reboot from an ordinary end.

#include "host/kernel/win_types.h"

namespace host {

constexpr int kResetExitStatus = 0xFE;

[[noreturn]] void ResetProcessor();

} // namespace host

extern "C" {
// The program's process-exit hook; it must not return (should it return,
// the process ends all the same).
void EtsCustomExitProcess(DWORD exitCode);

[[noreturn]] void ExitProcess(UINT exitCode);
// Ends the process with exitCode after flushing the C streams; runs no callbacks.
[[noreturn]] void EtsExitProcess(UINT exitCode);
[[noreturn]] void EtsReset(void);
}
