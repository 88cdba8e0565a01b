#pragma once
// Interrupt context. One recursive lock stands for the processor's interrupt
// flag: holding it is "interrupts disabled". Tick callbacks and emulated
// interrupt handlers run under it on the one interrupt thread; an interrupt
// raised while another thread holds the lock is delivered right after that
// thread releases it, before anyone else takes the lock.
//
// The interrupt controller is modelled as two cascaded 8259s: 16 lines, each
// with a mask, a request bit (raises before delivery merge into one) and an
// in-service bit that holds further deliveries of that line until its EOI.
// Line 0 is the timer: masking it stops tick callbacks. Lines 0-7 use
// vectors 0x20-0x27, lines 8-15 vectors 0x28-0x2F.

#include <cstdint>

#include "host/kernel/win_types.h"

// An interrupt handler, called in interrupt context with the lock held. It
// acknowledges its line itself (EtsPicEOI).
using EtsInterruptHandler = void (*)(void);

// What EtsSaveInterruptHandler keeps for EtsRestoreInterruptHandler.
struct EtsInterruptSave {
  DWORD vector;
  EtsInterruptHandler handler;
};
static_assert(sizeof(EtsInterruptSave) == 8, "the panel keeps save records of 8 bytes");

namespace host {

constexpr int kIrqLines = 16;
constexpr int kIrqVectorBase = 0x20;

// The interrupt lock. Acquire nests on one thread; Release by a thread that
// does not hold it does nothing.
void InterruptLockAcquire();
void InterruptLockRelease();
// Whether the calling thread holds the interrupt lock.
bool InterruptLockHeld();

// Holds the interrupt lock for its lifetime (what device models and serial
// receive callbacks use to run "in interrupt context" on their own thread).
class InterruptGuard {
public:
  InterruptGuard() { InterruptLockAcquire(); }
  ~InterruptGuard() { InterruptLockRelease(); }
  InterruptGuard(const InterruptGuard &) = delete;
  InterruptGuard &operator=(const InterruptGuard &) = delete;
};

// Whether the calling thread is the interrupt thread (running a tick callback
// or an interrupt handler).
bool InInterruptContext();

// A device requests an interrupt on a PIC line (edge: requests that arrive
// before the delivery merge). Never blocks; delivery happens on the interrupt
// thread as soon as the line is unmasked, not in service and the lock is free.
void InterruptRaise(int irq);

// Waits until no deliverable interrupt or tick is pending and the interrupt
// thread is idle (tests, after releasing the lock or raising).
void InterruptWaitIdle();

// The PIC's state for tests and device models.
bool PicMasked(int irq);
bool PicInService(int irq);
bool PicRequested(int irq);
// How many EtsSetISRPriority calls are not yet balanced by EtsClearISRPriority.
int IsrPriorityDepth();

} // namespace host

extern "C" {
// Interrupts off/on for the calling thread: take and give back the interrupt
// lock. They nest; an _enable without a matching _disable does nothing.
void _disable(void);
void _enable(void);
// 0 = _disable, non-zero = _enable. Returns the previous state (1 enabled).
int EtsSetInterruptFlag(int enable);

// Unmasks (enable != 0) or masks a line; returns its previous state (1 =
// enabled), or -1 for a line outside 0..15.
int EtsPicEnable(int irq, int enable);
// End of interrupt for a line: clears its in-service bit.
void EtsPicEOI(int irq);
// The vector of a line, or -1 for a line outside 0..15.
int EtsPicGetIRQIntNumber(int irq);

// The handler table, one entry per vector (0..255). They return FALSE for a
// vector outside the table or a null record.
BOOL EtsSaveInterruptHandler(int vector, EtsInterruptSave *save);
BOOL EtsSetInterruptHandler(int vector, EtsInterruptHandler handler);
BOOL EtsRestoreInterruptHandler(int vector, const EtsInterruptSave *save);

// Raise and lower the kernel's interrupt priority around a handler body. The
// interrupt thread already runs one handler at a time, so they are counted only.
void EtsSetISRPriority(void);
void EtsClearISRPriority(void);
}
