#include "host/kernel/trap_signal_stack.h"

#include <sys/mman.h>

namespace host {
namespace {

// An alternate stack the thread already has is kept when it holds at least
// this much; the trap handler itself needs little.
constexpr std::size_t kEnough = 16u << 10;

} // namespace

PlcSignalStack::PlcSignalStack() {
  if (sigaltstack(nullptr, &previous_) != 0)
    return;
  if ((previous_.ss_flags & SS_DISABLE) == 0 && previous_.ss_size >= kEnough) {
    ok_ = true;
    return;
  }
  void *p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return;
  stack_t stack{};
  stack.ss_sp = p;
  stack.ss_size = kSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(p, kSize);
    return;
  }
  memory_ = p;
  ok_ = true;
}

PlcSignalStack::~PlcSignalStack() {
  if (memory_ == nullptr)
    return;
  sigaltstack(&previous_, nullptr);
  munmap(memory_, kSize);
}

} // namespace host
