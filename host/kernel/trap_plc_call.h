#pragma once
// Calls from the kernel into native PLC code. Each call records an unwind
// point for its thread and loads a defined x87 control word first. While the
// PLC code is halted in the breakpoint trap, the halt logic can abandon it:
// when the halt callback returns, the interrupted code is not resumed and the
// innermost call into PLC code of that thread returns false. A program
// replaced or a driver closed during a halt is dropped that way instead of
// being resumed.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace host {

// x87 control word for PLC code: every exception masked, 64-bit precision,
// round to nearest.
constexpr std::uint16_t kPlcFpuControlWord = 0x037F;

// Calls the cdecl function at `entry` with 32-bit arguments (the first at the
// lowest address) and stores its EAX result in `*result` when given. True
// when it returned, false when a halt abandoned it.
bool CallPlcCode(std::uint32_t entry, const std::uint32_t *args, std::size_t count,
                 std::uint32_t *result = nullptr);
inline bool CallPlcCode(std::uint32_t entry, std::initializer_list<std::uint32_t> args,
                        std::uint32_t *result = nullptr) {
  return CallPlcCode(entry, args.begin(), args.size(), result);
}

// Called by halt logic: the PLC code interrupted by the current halt of this
// thread is abandoned when the halt callback returns. False (nothing
// happens) outside a halt or when that code was not entered through
// CallPlcCode.
bool AbandonPlcCode();

// Depth of calls into PLC code on this thread.
int PlcCallDepth();

// The stack the PLC frames of this thread's current halt lie in: from the
// interrupted stack pointer up to (not including) the frame of the call into
// PLC code that the halt interrupted. Frame walks read only there. False
// outside a halt or when that code was not entered through CallPlcCode.
bool HaltedPlcStack(std::uint32_t *low, std::uint32_t *high);

} // namespace host
