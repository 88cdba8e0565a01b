#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <thread>
#include <vector>

#include "host/kernel/code_memory.h"
#include "host/kernel/trap.h"
#include "host/kernel/trap_plc_call.h"
#include "host/kernel/trap_signal_stack.h"

extern "C" {
extern const std::uint8_t snippet_regs_start[], snippet_regs_stop[], snippet_regs_end[];
extern const std::uint8_t snippet_loop_start[], snippet_loop_stop[], snippet_loop_end[];
extern const std::uint8_t snippet_cw_start[], snippet_cw_end[];
extern const std::uint8_t snippet_null_start[], snippet_null_end[];
}

namespace {

// Where a snippet landed in the code memory.
struct Placed {
  std::uint32_t entry;
  std::uint32_t stop;
};

// A code memory holding the test snippets, one after the other.
class TrapTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(code_.Create(0x1000, 0x10000)); }

  Placed Place(const std::uint8_t *start, const std::uint8_t *end, const std::uint8_t *stop) {
    std::size_t n = static_cast<std::size_t>(end - start);
    std::memcpy(code_.base() + used_, start, n);
    auto entry = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_.base() + used_));
    used_ += (n + 15) & ~std::size_t{15};
    return {entry, stop != nullptr ? entry + static_cast<std::uint32_t>(stop - start) : 0};
  }
  static void Patch(std::uint32_t stop) {
    auto *p = reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(stop));
    ASSERT_EQ(p[0], 0x66);
    p[0] = 0xCD;
    p[1] = 0x70;
  }
  static std::uint32_t Address(const void *p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  }

  host::PlcSignalStack stack_; // as every thread that runs PLC code has
  host::CodeMemory code_;
  std::size_t used_ = 0;
  host::BreakpointTrapService service_;
};

// What the halt callback saw.
struct Seen {
  int halts = 0;
  std::uint32_t address = 0, eax = 0, ebp = 0, esp = 0, eflags = 0;
  double st0 = 0;
  std::uintptr_t frame = 0;
};

void Record(host::TrapFrame *frame, void *context) {
  auto *seen = static_cast<Seen *>(context);
  ++seen->halts;
  seen->address = frame->TrapAddress();
  seen->eax = frame->eax;
  seen->ebp = frame->ebp;
  seen->esp = frame->esp;
  seen->eflags = frame->eflags;
  seen->st0 = frame->St0();
  seen->frame = reinterpret_cast<std::uintptr_t>(frame);
  // The halt logic is ordinary code: it uses the x87 stack and the string
  // instructions, which the trampoline must undo.
  volatile double x = std::sqrt(2.0) * seen->st0;
  (void)x;
  char buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
}

TEST_F(TrapTest, ResumesWithRegistersFlagsAndX87Intact) {
  Placed regs = Place(snippet_regs_start, snippet_regs_end, snippet_regs_stop);
  Patch(regs.stop);
  Seen seen;
  ASSERT_TRUE(service_.Install(Record, &seen));

  std::uint32_t out[26] = {};
  ASSERT_TRUE(host::CallPlcCode(regs.entry, {Address(out)}));

  ASSERT_EQ(seen.halts, 1);
  EXPECT_EQ(seen.address, regs.stop);
  EXPECT_EQ(seen.eax, 0x11111111u);
  const std::uint32_t *after = out, *before = out + 9;
  EXPECT_EQ(seen.ebp, before[2]);
  EXPECT_EQ(seen.esp, before[3] - 32); // the stack pointer at the stop place
  EXPECT_EQ(seen.frame + sizeof(host::TrapFrame), seen.esp) << "frame not on the interrupted stack";
  EXPECT_DOUBLE_EQ(seen.st0, std::log2(std::exp(1.0)));

  for (int i : {0, 1, 2, 4, 5, 6, 7})
    EXPECT_EQ(after[i], before[i]) << "register " << i;
  EXPECT_EQ(after[3], before[3] - 36);
  EXPECT_EQ(after[8], before[8]) << "flags";
  EXPECT_EQ(after[8] & 0x401u, 0x401u) << "carry and direction flags";
  EXPECT_EQ(seen.eflags, before[8]);
  double st[3];
  std::memcpy(st, out + 18, sizeof st);
  EXPECT_DOUBLE_EQ(st[0], std::log2(std::exp(1.0)));
  EXPECT_DOUBLE_EQ(st[1], M_PI);
  EXPECT_DOUBLE_EQ(st[2], 1.0);
  EXPECT_EQ(out[24] & 0x3800u, 0u) << "x87 stack top after popping the three values";
  EXPECT_EQ(out[25] & 0xFFFFu, 0x0F7Fu) << "x87 control word";
}

TEST_F(TrapTest, ResumesOnAThreadWithoutAlternateStack) {
  Placed regs = Place(snippet_regs_start, snippet_regs_end, snippet_regs_stop);
  Patch(regs.stop);
  Seen seen;
  ASSERT_TRUE(service_.Install(Record, &seen));
  std::uint32_t out[26] = {};
  bool returned = false;
  std::thread([&] {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) == 0)
      returned = host::CallPlcCode(regs.entry, {Address(out)});
  }).join();
  ASSERT_TRUE(returned);
  EXPECT_EQ(seen.halts, 1);
  EXPECT_EQ(seen.eax, 0x11111111u);
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8})
    EXPECT_EQ(out[i], out[9 + i]) << "register " << i;
  double st0;
  std::memcpy(&st0, out + 18, sizeof st0);
  EXPECT_DOUBLE_EQ(st0, std::log2(std::exp(1.0)));
}

TEST_F(TrapTest, HaltMayChangeRegistersOfTheFrame) {
  Placed loop = Place(snippet_loop_start, snippet_loop_end, snippet_loop_stop);
  Patch(loop.stop);
  ASSERT_TRUE(service_.Install(
      [](host::TrapFrame *frame, void *) {
        frame->ebx = 0xC0FFEE;
        frame->ecx = 1; // last pass
      },
      nullptr));
  std::uint32_t result = 0;
  ASSERT_TRUE(host::CallPlcCode(loop.entry, {1000}, &result));
  EXPECT_EQ(result, 0xC0FFEEu);
}

TEST_F(TrapTest, ThreadsKeepTheirOwnStateAcrossManyTraps) {
  constexpr int kThreads = 4;
  constexpr std::uint32_t kTraps = 10000;
  Placed loop = Place(snippet_loop_start, snippet_loop_end, snippet_loop_stop);
  Patch(loop.stop);
  static thread_local std::uint32_t t_halts = 0;
  static thread_local std::uintptr_t t_self = 0;
  static std::atomic<int> foreign{0};
  ASSERT_TRUE(service_.Install(
      [](host::TrapFrame *frame, void *) {
        ++t_halts;
        if (t_self != reinterpret_cast<std::uintptr_t>(&t_self) || frame->ebx != 0x5A5AA5A5)
          ++foreign;
      },
      nullptr));

  std::vector<std::uint32_t> results(kThreads), halts(kThreads);
  std::vector<bool> intact(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      host::PlcSignalStack stack;
      t_self = reinterpret_cast<std::uintptr_t>(&t_self);
      std::uint32_t r = 0;
      if (stack.ok() && host::CallPlcCode(loop.entry, {kTraps}, &r))
        results[i] = r;
      halts[i] = t_halts;
      intact[i] = t_self == reinterpret_cast<std::uintptr_t>(&t_self);
    });
  }
  for (auto &t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0x5A5AA5A5u) << "thread " << i;
    EXPECT_EQ(halts[i], kTraps) << "thread " << i;
    EXPECT_TRUE(intact[i]) << "thread " << i;
  }
  EXPECT_EQ(foreign.load(), 0);
}

// The halt of the outer snippet runs PLC code that stops as well.
struct Nesting {
  Placed inner;
  int depth = 0, deepest = 0, halts = 0;
  std::uint32_t inner_result = 0;
};

TEST_F(TrapTest, TrapInsideTheHaltNests) {
  Nesting n;
  Placed regs = Place(snippet_regs_start, snippet_regs_end, snippet_regs_stop);
  n.inner = Place(snippet_loop_start, snippet_loop_end, snippet_loop_stop);
  Patch(regs.stop);
  Patch(n.inner.stop);
  ASSERT_TRUE(service_.Install(
      [](host::TrapFrame *, void *context) {
        auto *n = static_cast<Nesting *>(context);
        ++n->halts;
        ++n->depth;
        n->deepest = std::max(n->deepest, n->depth);
        if (n->depth == 1)
          host::CallPlcCode(n->inner.entry, {3}, &n->inner_result);
        --n->depth;
      },
      &n));
  std::uint32_t out[26] = {};
  ASSERT_TRUE(host::CallPlcCode(regs.entry, {Address(out)}));
  EXPECT_EQ(n.halts, 4);
  EXPECT_EQ(n.deepest, 2);
  EXPECT_EQ(n.inner_result, 0x5A5AA5A5u);
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8})
    EXPECT_EQ(out[i], out[9 + i]) << "outer register " << i;
  double st0;
  std::memcpy(&st0, out + 18, sizeof st0);
  EXPECT_DOUBLE_EQ(st0, std::log2(std::exp(1.0)));
}

TEST_F(TrapTest, HaltCanAbandonTheInterruptedCall) {
  Placed regs = Place(snippet_regs_start, snippet_regs_end, snippet_regs_stop);
  Patch(regs.stop);
  ASSERT_TRUE(service_.Install(
      [](host::TrapFrame *, void *) { EXPECT_TRUE(host::AbandonPlcCode()); }, nullptr));
  EXPECT_FALSE(host::AbandonPlcCode()) << "outside a halt";
  std::uint32_t out[26] = {};
  EXPECT_FALSE(host::CallPlcCode(regs.entry, {Address(out)}));
  EXPECT_EQ(out[0], 0u) << "code behind the stop place ran";
  EXPECT_EQ(host::PlcCallDepth(), 0);

  // The thread goes on normally: the next call runs to its end.
  service_.Remove();
  Seen seen;
  ASSERT_TRUE(service_.Install(Record, &seen));
  ASSERT_TRUE(host::CallPlcCode(regs.entry, {Address(out)}));
  EXPECT_EQ(seen.halts, 1);
  EXPECT_EQ(out[7], 0x11111111u);
}

TEST_F(TrapTest, PlcCodeRunsWithTheDefinedControlWord) {
  Placed cw = Place(snippet_cw_start, snippet_cw_end, nullptr);
  std::uint16_t caller = 0x027F, seen = 0, after = 0;
  __asm__ volatile("fldcw %0" : : "m"(caller));
  ASSERT_TRUE(host::CallPlcCode(cw.entry, {Address(&seen)}));
  __asm__ volatile("fnstcw %0" : "=m"(after));
  std::uint16_t standard = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(standard));
  EXPECT_EQ(seen, host::kPlcFpuControlWord);
  EXPECT_EQ(after, caller);
}

using TrapDeathTest = TrapTest;

TEST_F(TrapDeathTest, NullReadInPlcCodeIsNotSwallowed) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Placed null = Place(snippet_null_start, snippet_null_end, nullptr);
  Seen seen;
  ASSERT_TRUE(service_.Install(Record, &seen));
  // Killed by the signal, or ended by the sanitizer's report.
  EXPECT_DEATH(host::CallPlcCode(null.entry, {}), "");
}

// A stand-in for the handler that was there before the service. It leaves
// by siglongjmp: returning through sigreturn can damage the thread pointer
// under the user-mode emulator once threads have run.
std::atomic<int> g_previous_calls{0};
sigjmp_buf g_previous_exit;
void PreviousHandler(int, siginfo_t *, void *) {
  ++g_previous_calls;
  siglongjmp(g_previous_exit, 1);
}

TEST_F(TrapTest, OtherTrapsGoToThePreviousHandlerWhichRemovalRestores) {
  struct sigaction mine = {}, saved = {}, now = {};
  mine.sa_sigaction = PreviousHandler;
  mine.sa_flags = SA_SIGINFO;
  ASSERT_EQ(sigaction(SIGSEGV, &mine, &saved), 0);

  Seen seen;
  ASSERT_TRUE(service_.Install(Record, &seen));
  host::BreakpointTrapService second;
  EXPECT_FALSE(second.Install(Record, &seen)) << "one service per process";
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_NE(now.sa_sigaction, PreviousHandler);

  // CD 70 outside every code memory is not a breakpoint.
  void *page =
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  const std::uint8_t code[] = {0xCD, 0x70, 0xC3};
  std::memcpy(page, code, sizeof code);
  if (sigsetjmp(g_previous_exit, 1) == 0)
    reinterpret_cast<void (*)()>(page)();
  EXPECT_EQ(g_previous_calls.load(), 1);
  EXPECT_EQ(seen.halts, 0);
  munmap(page, 4096);

  service_.Remove();
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_EQ(now.sa_sigaction, PreviousHandler);
  sigaction(SIGSEGV, &saved, nullptr);
}

TEST(PlcSignalStack, GivesAThreadAnAlternateStackForItsLifetime) {
  std::thread([] {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ASSERT_EQ(sigaltstack(&off, nullptr), 0);
    {
      host::PlcSignalStack stack;
      ASSERT_TRUE(stack.ok());
      stack_t now;
      sigaltstack(nullptr, &now);
      EXPECT_EQ(now.ss_flags & SS_DISABLE, 0);
      EXPECT_GE(now.ss_size, host::PlcSignalStack::kSize);
    }
    stack_t now;
    sigaltstack(nullptr, &now);
    EXPECT_NE(now.ss_flags & SS_DISABLE, 0);
  }).join();
}

} // namespace
