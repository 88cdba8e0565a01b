#include "host/kernel/trap.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstring>

#include "host/kernel/code_memory.h"
#include "host/kernel/trap_internal.h"

namespace host {
namespace {

// Error code of the general-protection fault that `int 0x70` raises in user
// mode: vector 0x70 in an IDT entry (0x70 << 3 | 2). Under the user-mode
// emulator the trap number is not filled in, so the error code and the bytes
// identify the trap.
constexpr greg_t kInt70ErrorCode = 0x382;

// fsave image of an empty x87 stack with the default control word, used when
// the signal context carries no x87 state.
constexpr std::uint8_t kEmptyFpu[28] = {0x7F, 0x03, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::atomic<bool> g_installed{false};
std::atomic<TrapHaltFn> g_halt{nullptr};
std::atomic<void *> g_context{nullptr};
struct sigaction g_previous;

__attribute__((no_sanitize("address", "undefined"))) bool OnAlternateStack() {
  stack_t current;
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0;
}

// Copies without calling memcpy: the handler runs outside the sanitizer's
// view of the stacks it touches.
__attribute__((no_sanitize("address", "undefined"))) void
CopyBytes(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
  volatile std::uint8_t *out = to;
  for (std::size_t i = 0; i < n; ++i)
    out[i] = from[i];
}

__attribute__((no_sanitize("address", "undefined"))) void PassOn(int sig, siginfo_t *info,
                                                                 void *context) {
  const struct sigaction &previous = g_previous;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // The faulting instruction runs again and the default action ends the
    // process: a fault that is not a breakpoint is never swallowed.
    signal(sig, SIG_DFL);
  } else {
    previous.sa_handler(sig);
  }
}

__attribute__((no_sanitize("address", "undefined"))) void OnSegv(int sig, siginfo_t *info,
                                                                 void *context) {
  auto *uc = static_cast<ucontext_t *>(context);
  greg_t *g = uc->uc_mcontext.gregs;
  auto eip = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(g[REG_EIP]));
  if (g_installed.load() && g[REG_ERR] == kInt70ErrorCode && CodeMemoryContains(eip, 2)) {
    const auto *code = reinterpret_cast<const volatile std::uint8_t *>(eip);
    if (code[0] == 0xCD && code[1] == 0x70) {
      auto sp = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(g[REG_ESP]));
      // On the alternate stack the frame goes right below the interrupted
      // stack pointer. Without one this handler runs on that stack itself,
      // so the frame goes below the handler; the trampoline then moves the
      // saved registers back to the interrupted stack pointer.
      std::uintptr_t top = sp;
      if (!OnAlternateStack())
        top = (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 512) &
              ~std::uintptr_t{15};
      auto *frame = reinterpret_cast<TrapFrame *>(top - sizeof(TrapFrame));
      if (uc->uc_mcontext.fpregs != nullptr) {
        CopyBytes(frame->fpu, reinterpret_cast<const std::uint8_t *>(uc->uc_mcontext.fpregs),
                  sizeof frame->fpu);
      } else {
        CopyBytes(frame->fpu, kEmptyFpu, sizeof kEmptyFpu);
      }
      volatile TrapFrame *f = frame;
      f->edi = static_cast<std::uint32_t>(g[REG_EDI]);
      f->esi = static_cast<std::uint32_t>(g[REG_ESI]);
      f->ebp = static_cast<std::uint32_t>(g[REG_EBP]);
      f->esp = static_cast<std::uint32_t>(sp);
      f->ebx = static_cast<std::uint32_t>(g[REG_EBX]);
      f->edx = static_cast<std::uint32_t>(g[REG_EDX]);
      f->ecx = static_cast<std::uint32_t>(g[REG_ECX]);
      f->eax = static_cast<std::uint32_t>(g[REG_EAX]);
      f->eflags = static_cast<std::uint32_t>(g[REG_EFL]);
      f->eip = static_cast<std::uint32_t>(eip + 2);
      host_trap_enter(frame);
    }
  }
  PassOn(sig, info, context);
}

} // namespace

double TrapFrame::St0() const {
  // The fsave image holds the registers in stack order, ST(0) first, after
  // the 28-byte environment.
  long double value = 0;
  std::memcpy(&value, fpu + 28, 10);
  return static_cast<double>(value);
}

bool BreakpointTrapService::Install(TrapHaltFn halt, void *context) {
  if (installed_ || halt == nullptr)
    return false;
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true))
    return false;
  g_halt.store(halt);
  g_context.store(context);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSegv;
  sigemptyset(&action.sa_mask);
  // SIGSEGV stays unblocked: the handler is left without sigreturn, so the
  // mask it runs with would stay in force, and a trap inside the halt
  // callback must nest.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  if (sigaction(SIGSEGV, &action, &g_previous) != 0) {
    g_installed.store(false);
    return false;
  }
  installed_ = true;
  return true;
}

void BreakpointTrapService::Remove() {
  if (!installed_)
    return;
  sigaction(SIGSEGV, &g_previous, nullptr);
  g_halt.store(nullptr);
  g_context.store(nullptr);
  g_installed.store(false);
  installed_ = false;
}

namespace trap_internal {

void RunHalt(TrapFrame *frame) {
  TrapHaltFn halt = g_halt.load();
  if (halt != nullptr)
    halt(frame, g_context.load());
}

} // namespace trap_internal
} // namespace host
