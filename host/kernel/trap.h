#pragma once
// The breakpoint trap service. A stop place of PLC code patched to the two
// bytes CD 70 (int 0x70) makes the processor fault; the kernel turns that into
// SIGSEGV. The service's handler checks that the fault is such an interrupt
// inside a code memory, saves the interrupted state in a TrapFrame on the
// interrupted stack and leaves the signal context for an assembly trampoline
// on that stack. The trampoline calls the halt callback in ordinary thread
// context, then restores every register, the flags and the x87 state and
// resumes behind the two bytes. Every other fault goes to the handler that
// was installed before, and stays fatal.
//
// The handler never returns through sigreturn: the user-mode emulator loses
// the x87 stack and can damage the thread pointer on that path. It runs on
// the thread's alternate signal stack (PlcSignalStack, trap_signal_stack.h)
// so that the frame can be built right below the interrupted stack pointer.

#include <cstdint>

namespace host {

// The interrupted state. The layout is shared with the trampoline
// (trap_trampoline.S): x87 image, the general registers in pushal order, the
// flags and the resume address.
struct TrapFrame {
  std::uint8_t fpu[108]; // fsave image of the interrupted x87 state
  std::uint32_t edi;
  std::uint32_t esi;
  std::uint32_t ebp;
  std::uint32_t esp; // the interrupted stack pointer
  std::uint32_t ebx;
  std::uint32_t edx;
  std::uint32_t ecx;
  std::uint32_t eax;
  std::uint32_t eflags;
  std::uint32_t eip; // resume address: behind the CD 70 bytes

  // Address of the CD 70 bytes that raised the trap.
  std::uint32_t TrapAddress() const { return eip - 2; }
  // The interrupted code's x87 top of stack, ST(0).
  double St0() const;
};
static_assert(sizeof(TrapFrame) == 148, "TrapFrame is shared with the trampoline");
static_assert(__builtin_offsetof(TrapFrame, edi) == 108, "pushal block follows the x87 image");
static_assert(__builtin_offsetof(TrapFrame, eip) == 144, "resume address ends the frame");

// The halt logic: runs in the trapping thread with the interrupted PLC frames
// above it. It may change the frame's registers; they are restored from it.
using TrapHaltFn = void (*)(TrapFrame *frame, void *context);

// Installs the breakpoint trap for the lifetime of the object (one at a time
// per process). Removing it restores the handler found at installation.
class BreakpointTrapService {
public:
  BreakpointTrapService() = default;
  ~BreakpointTrapService() { Remove(); }
  BreakpointTrapService(const BreakpointTrapService &) = delete;
  BreakpointTrapService &operator=(const BreakpointTrapService &) = delete;

  // False when another service is installed or the handler cannot be set.
  bool Install(TrapHaltFn halt, void *context);
  void Remove();
  bool installed() const { return installed_; }

private:
  bool installed_ = false;
};

} // namespace host
