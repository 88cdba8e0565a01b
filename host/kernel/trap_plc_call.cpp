#include "host/kernel/trap_plc_call.h"

#include <csetjmp>

#include "host/kernel/trap_internal.h"

namespace host {
namespace {

struct UnwindPoint {
  std::jmp_buf jump;
  UnwindPoint *outer;
  std::uint32_t frame; // the caller's frame: PLC frames lie below it
};

// One halt in progress on this thread: the call into PLC code it interrupted,
// the interrupted state and whether the halt logic gave that call up.
struct Halt {
  UnwindPoint *point;
  const TrapFrame *trap;
  bool abandon;
  Halt *outer;
};

thread_local UnwindPoint *t_innermost = nullptr;
thread_local int t_depth = 0;
thread_local Halt *t_halt = nullptr;

void LoadControlWord(std::uint16_t word) {
  __asm__ volatile("fldcw %0" : : "m"(word));
}

} // namespace

bool CallPlcCode(std::uint32_t entry, const std::uint32_t *args, std::size_t count,
                 std::uint32_t *result) {
  std::uint16_t caller_word;
  __asm__ volatile("fnstcw %0" : "=m"(caller_word));
  UnwindPoint point;
  point.outer = t_innermost;
  point.frame =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  if (setjmp(point.jump) != 0) {
    // Abandoned by a halt: PLC frames and whatever they left on the x87
    // stack are gone.
    t_innermost = point.outer;
    --t_depth;
    __asm__ volatile("fninit");
    LoadControlWord(caller_word);
    return false;
  }
  t_innermost = &point;
  ++t_depth;
  LoadControlWord(kPlcFpuControlWord);
  std::uint32_t value = host_plc_invoke(entry, args, static_cast<std::uint32_t>(count));
  LoadControlWord(caller_word);
  t_innermost = point.outer;
  --t_depth;
  if (result != nullptr)
    *result = value;
  return true;
}

bool AbandonPlcCode() {
  if (t_halt == nullptr || t_halt->point == nullptr)
    return false;
  t_halt->abandon = true;
  return true;
}

int PlcCallDepth() {
  return t_depth;
}

bool HaltedPlcStack(std::uint32_t *low, std::uint32_t *high) {
  if (t_halt == nullptr || t_halt->point == nullptr || t_halt->trap->esp >= t_halt->point->frame)
    return false;
  *low = t_halt->trap->esp;
  *high = t_halt->point->frame;
  return true;
}

} // namespace host

extern "C" int host_trap_dispatch(host::TrapFrame *frame) {
  using host::t_halt;
  host::Halt halt{host::t_innermost, frame, false, t_halt};
  t_halt = &halt;
  host::trap_internal::RunHalt(frame);
  t_halt = halt.outer;
  return halt.abandon ? 1 : 0;
}

extern "C" void host_trap_unwind() {
  // Every call made by the halt logic has returned, so the innermost point
  // is the call the halt interrupted.
  std::longjmp(host::t_innermost->jump, 1);
}
