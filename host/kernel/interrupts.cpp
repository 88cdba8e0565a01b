// The interrupt lock, the PIC model and the interrupt thread that delivers
// ticks and device interrupts.
#include "host/kernel/interrupts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/kernel_internal.h"
#include "host/kernel/real_time.h"
#include "host/kernel/ticks.h"

namespace host {
namespace {

// Delivery order of the cascaded pair: the slave's lines take the place of
// line 2 on the master.
constexpr int kPriorityOrder[] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

// The interrupt lock is one word: the holder's token (0: free) and the
// attention bit, set while threads wait for the lock or interrupts wait for
// delivery. Without attention a thread takes and leaves the lock with one
// atomic exchange each; with it, both go through the state's mutex, which
// hands the lock on. Every change of what sets the bit recomputes it under
// the mutex (Refresh), so a holder never leaves past work it must hand over.
constexpr std::uint32_t kAttention = 1;

struct State {
  std::mutex m;
  std::condition_variable changed; // lock released, work posted, work done
  std::atomic<std::uint32_t> word{0};
  int depth = 0; // the holder's nesting, touched by the holder only
  std::thread::id dispatcher;
  std::uint32_t dispatcherToken = 0;
  bool busy = false;              // the interrupt thread is delivering
  int acquirers = 0;              // threads waiting for the lock
  std::uint16_t mask = 0xFFF8;    // timer, keyboard and cascade open at start
  std::uint16_t requested = 0;    // request bits
  std::uint16_t inService = 0;    // delivered, waiting for EOI
  std::uint64_t pendingTicks = 0; // ticks that fell due and have not run
  std::uint64_t lastTickMs = 0;   // real time: the clock reading of the last tick counted
  std::uint64_t delivered = 0;    // ticks run
  EtsInterruptHandler vectors[256] = {};
  std::atomic<int> isrPriority{0};
  std::once_flag started;
};

State &TheState() {
  static State *state = new State; // the interrupt thread uses it until exit
  return *state;
}

// The calling thread's token in the lock word: even and never 0.
std::uint32_t SelfToken() {
  static std::atomic<std::uint32_t> issued{0};
  thread_local const std::uint32_t token = (++issued) << 1;
  return token;
}

std::uint32_t Owner(const State &s) {
  return s.word.load() & ~kAttention;
}

bool TickDeliverable(const State &s) {
  return s.pendingTicks > 0 && !(s.mask & 1);
}

int NextIrq(const State &s) {
  std::uint16_t ready = s.requested & ~s.mask & ~s.inService;
  for (int irq : kPriorityOrder)
    if (ready & (1u << irq))
      return irq;
  return -1;
}

bool Deliverable(const State &s) {
  return TickDeliverable(s) || NextIrq(s) >= 0;
}

// Under the mutex: the attention bit anew, or with the lock given to owner
// (the caller holds it, or it is free with the bit set, so no exchange
// outside the mutex can change it meanwhile).
void Refresh(State &s) {
  const std::uint32_t bit = s.acquirers > 0 || Deliverable(s) ? kAttention : 0;
  std::uint32_t word = s.word.load();
  while (!s.word.compare_exchange_weak(word, (word & ~kAttention) | bit)) {
  }
}

void SetOwner(State &s, std::uint32_t owner) {
  s.word.store(owner | (s.acquirers > 0 || Deliverable(s) ? kAttention : 0));
}

// Real time: counts the ticks that fell due since the last count.
void CountRealTicks(State &s) {
  if (ClockIsManual())
    return;
  std::uint64_t now = ClockNowMs();
  if (TickChainEmpty() || (s.mask & 1)) {
    s.lastTickMs = now;
    return;
  }
  if (now > s.lastTickMs) {
    s.pendingTicks = std::min<std::uint64_t>(s.pendingTicks + (now - s.lastTickMs), kTickCatchUp);
    s.lastTickMs = now;
  }
}

void RunTick(State &s, std::unique_lock<std::mutex> &lock) {
  --s.pendingTicks;
  Refresh(s);
  lock.unlock();
  TickChainRun();
  lock.lock();
  ++s.delivered;
}

void RunIrq(State &s, std::unique_lock<std::mutex> &lock, int irq) {
  std::uint16_t bit = static_cast<std::uint16_t>(1u << irq);
  s.requested &= ~bit;
  s.inService |= bit;
  EtsInterruptHandler handler = s.vectors[kIrqVectorBase + irq];
  Refresh(s);
  lock.unlock();
  if (handler)
    handler();
  else
    EtsPicEOI(irq); // nobody claims the line: the kernel acknowledges it
  lock.lock();
}

// One turn of the interrupt thread with the lock held: the ticks due when it
// began and the interrupts requested until it ends. Ticks that fall due
// meanwhile wait for the next turn, so that threads waiting for the lock get
// in between even when the ticks take longer than they last.
void Turn(State &s, std::unique_lock<std::mutex> &lock, std::uint32_t self) {
  std::uint64_t ticks = s.pendingTicks;
  while (Owner(s) == self) {
    s.depth = 1; // a handler leaves the flag as it found it, as iret does
    int irq = NextIrq(s);
    if (ticks > 0 && TickDeliverable(s)) {
      --ticks;
      RunTick(s, lock);
    } else if (irq >= 0) {
      RunIrq(s, lock, irq);
    } else {
      break;
    }
  }
}

void Dispatch() {
  State &s = TheState();
  pthread_setname_np(pthread_self(), "Interrupts");
  // Ticks and interrupts go ahead of every thread, where the host allows it.
  RealTimeEnter();
  const std::uint32_t self = SelfToken();
  std::unique_lock<std::mutex> lock(s.m);
  s.dispatcher = std::this_thread::get_id();
  s.dispatcherToken = self;
  s.changed.notify_all();
  for (;;) {
    CountRealTicks(s);
    Refresh(s);
    // Handed over by a thread that released the lock with work pending, or
    // free and wanted by nobody else (the bit is set then: nobody takes it
    // outside the mutex).
    bool mine = Owner(s) == self;
    if (!mine && Owner(s) == 0 && s.acquirers == 0 && Deliverable(s)) {
      SetOwner(s, self);
      mine = true;
    }
    if (mine && Deliverable(s)) {
      s.busy = true;
      Turn(s, lock, self);
    }
    if (Owner(s) == self) {
      s.depth = 0;
      SetOwner(s, 0);
    }
    if (mine) {
      s.busy = false;
      s.changed.notify_all();
      continue;
    }
    RealTimeWaits();
    if (!ClockIsManual() && !TickChainEmpty() && !(s.mask & 1))
      s.changed.wait_until(lock, ClockRealTimePoint(s.lastTickMs + 1));
    else
      s.changed.wait(lock);
  }
}

void EnsureDispatcher() {
  State &s = TheState();
  std::call_once(s.started, [&] {
    std::thread(Dispatch).detach();
    std::unique_lock<std::mutex> lock(s.m);
    s.changed.wait(lock, [&] { return s.dispatcher != std::thread::id(); });
  });
}

bool ValidIrq(int irq) {
  return irq >= 0 && irq < kIrqLines;
}

} // namespace

void InterruptLockAcquire() {
  State &s = TheState();
  const std::uint32_t self = SelfToken();
  if (Owner(s) == self) {
    ++s.depth;
    return;
  }
  std::uint32_t free = 0;
  if (s.word.compare_exchange_strong(free, self)) {
    s.depth = 1;
    return;
  }
  std::unique_lock<std::mutex> lock(s.m);
  ++s.acquirers;
  Refresh(s);
  s.changed.wait(lock, [&] { return Owner(s) == 0; });
  --s.acquirers;
  SetOwner(s, self);
  s.depth = 1;
}

void InterruptLockRelease() {
  State &s = TheState();
  const std::uint32_t self = SelfToken();
  if (Owner(s) != self)
    return;
  if (--s.depth > 0)
    return;
  std::uint32_t held = self;
  if (s.word.compare_exchange_strong(held, 0))
    return; // nobody waits and nothing is pending
  std::unique_lock<std::mutex> lock(s.m);
  // Interrupts held off meanwhile run now, before any other thread gets in.
  if (Deliverable(s) && self != s.dispatcherToken) {
    s.depth = 1;
    SetOwner(s, s.dispatcherToken);
  } else {
    SetOwner(s, 0);
    // Nobody to hand the lock to: waking the interrupt thread (which always
    // waits on the same condition) would cost it a turn for nothing.
    if (s.acquirers == 0)
      return;
  }
  s.changed.notify_all();
}

bool InterruptLockHeld() {
  return Owner(TheState()) == SelfToken();
}

bool InInterruptContext() {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  return s.dispatcher == std::this_thread::get_id();
}

void InterruptRaise(int irq) {
  if (!ValidIrq(irq))
    return;
  EnsureDispatcher();
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  s.requested |= static_cast<std::uint16_t>(1u << irq);
  Refresh(s);
  s.changed.notify_all();
}

void InterruptWaitIdle() {
  EnsureDispatcher();
  State &s = TheState();
  std::unique_lock<std::mutex> lock(s.m);
  const std::uint32_t self = SelfToken();
  if (Owner(s) == self || s.dispatcherToken == self)
    return;
  s.changed.wait(lock, [&] { return !s.busy && !Deliverable(s); });
}

bool PicMasked(int irq) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  return ValidIrq(irq) && (s.mask >> irq & 1);
}

bool PicInService(int irq) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  return ValidIrq(irq) && (s.inService >> irq & 1);
}

bool PicRequested(int irq) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  return ValidIrq(irq) && (s.requested >> irq & 1);
}

int IsrPriorityDepth() {
  return TheState().isrPriority.load();
}

std::uint64_t TicksDelivered() {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  return s.delivered;
}

bool TickServiceWanted() {
  if (TickChainEmpty())
    return false;
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  return !(s.mask & 1);
}

void TickServiceManualTick() {
  EnsureDispatcher();
  State &s = TheState();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.mask & 1)
    return;
  ++s.pendingTicks;
  Refresh(s);
  s.changed.notify_all();
  const std::uint32_t self = SelfToken();
  // Held by someone else (or by the caller): the tick runs on its release.
  if (self == s.dispatcherToken || (Owner(s) != 0 && Owner(s) != s.dispatcherToken))
    return;
  // A callback that waits for the clock would stop it for good: give up after
  // a while and let the tick run late.
  if (!s.changed.wait_for(lock, std::chrono::seconds(10), [&] {
        return (!s.busy && !TickDeliverable(s)) || (Owner(s) != 0 && Owner(s) != s.dispatcherToken);
      }))
    std::fprintf(stderr, "host clock: a tick callback did not return in 10 s\n");
}

void TickServiceRestart() {
  EnsureDispatcher();
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.m);
  s.lastTickMs = ClockNowMs();
  if (ClockIsManual())
    s.pendingTicks = 0;
  Refresh(s);
  s.changed.notify_all();
}

} // namespace host

extern "C" void _disable(void) {
  host::InterruptLockAcquire();
}

extern "C" void _enable(void) {
  host::InterruptLockRelease();
}

extern "C" int EtsSetInterruptFlag(int enable) {
  int previous = host::InterruptLockHeld() ? 0 : 1;
  if (enable)
    host::InterruptLockRelease();
  else
    host::InterruptLockAcquire();
  return previous;
}

extern "C" int EtsPicEnable(int irq, int enable) {
  if (!host::ValidIrq(irq))
    return -1;
  host::State &s = host::TheState();
  std::lock_guard<std::mutex> lock(s.m);
  std::uint16_t bit = static_cast<std::uint16_t>(1u << irq);
  int previous = (s.mask & bit) ? 0 : 1;
  if (enable) {
    s.mask &= ~bit;
    if (irq == 0 && !previous)
      s.lastTickMs = host::ClockNowMs(); // no backlog of ticks from the masked time
  } else {
    s.mask |= bit;
  }
  host::Refresh(s);
  s.changed.notify_all();
  return previous;
}

extern "C" void EtsPicEOI(int irq) {
  if (!host::ValidIrq(irq))
    return;
  host::State &s = host::TheState();
  std::lock_guard<std::mutex> lock(s.m);
  s.inService &= static_cast<std::uint16_t>(~(1u << irq));
  host::Refresh(s);
  s.changed.notify_all();
}

extern "C" int EtsPicGetIRQIntNumber(int irq) {
  return host::ValidIrq(irq) ? host::kIrqVectorBase + irq : -1;
}

extern "C" BOOL EtsSaveInterruptHandler(int vector, EtsInterruptSave *save) {
  if (vector < 0 || vector > 255 || !save)
    return FALSE;
  host::State &s = host::TheState();
  std::lock_guard<std::mutex> lock(s.m);
  save->vector = static_cast<DWORD>(vector);
  save->handler = s.vectors[vector];
  return TRUE;
}

extern "C" BOOL EtsSetInterruptHandler(int vector, EtsInterruptHandler handler) {
  if (vector < 0 || vector > 255)
    return FALSE;
  host::State &s = host::TheState();
  std::lock_guard<std::mutex> lock(s.m);
  s.vectors[vector] = handler;
  return TRUE;
}

extern "C" BOOL EtsRestoreInterruptHandler(int vector, const EtsInterruptSave *save) {
  if (!save)
    return FALSE;
  return EtsSetInterruptHandler(vector, save->handler);
}

extern "C" void EtsSetISRPriority(void) {
  ++host::TheState().isrPriority;
}

extern "C" void EtsClearISRPriority(void) {
  host::State &s = host::TheState();
  int depth = s.isrPriority.load();
  while (depth > 0 && !s.isrPriority.compare_exchange_weak(depth, depth - 1)) {
  }
}
