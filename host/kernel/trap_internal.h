#pragma once
// Glue between the trap handler, its trampoline and the PLC call records.

#include "host/kernel/trap.h"

namespace host::trap_internal {

// Runs the installed halt callback on a frame.
void RunHalt(TrapFrame *frame);

} // namespace host::trap_internal

extern "C" {
// Switches to the frame (on the interrupted stack) and enters the
// trampoline; never returns. (trap_trampoline.S)
[[noreturn]] __attribute__((visibility("hidden"))) void host_trap_enter(host::TrapFrame *frame);
// Called by the trampoline: runs the halt; non-zero when the interrupted
// code is to be abandoned. (trap_plc_call.cpp)
__attribute__((visibility("hidden"))) int host_trap_dispatch(host::TrapFrame *frame);
// Called by the trampoline after an abandoning halt. (trap_plc_call.cpp)
[[noreturn]] __attribute__((visibility("hidden"))) void host_trap_unwind();
// Calls cdecl code with `count` 32-bit arguments on a 16-byte aligned
// stack. (trap_trampoline.S)
__attribute__((visibility("hidden"))) std::uint32_t
host_plc_invoke(std::uint32_t entry, const std::uint32_t *args, std::uint32_t count);
}
