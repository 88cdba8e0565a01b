#pragma once
// Points where the kernel calls out to the target. This target does
// nothing at most of them.

#include <cstdint>

// Before every online service and on state changes (codes 210, 211).
int TargetNotify(std::uint32_t code, std::uint32_t data);
// A value saved before each call of the program's cycle entry.
std::uint32_t TargetStackMarker();
void HaltedEnterHook();
void HaltedLeaveHook();
std::uint32_t IoDescriptionHook(void *buffer);
// After code was patched, copied or swapped.
void TargetCodeChangedHook();
void TargetBreakpointsHook(std::uint8_t noneLeft);
// Called by the kernel start with 0.
void TargetInit(std::uint32_t);
// Whether tracing is allowed: always.
std::uint32_t TargetTraceAllowed();
// Hands the downloaded I/O configuration to the I/O management's rebuild.
void IoConfigApply();
