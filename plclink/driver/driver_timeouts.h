#pragma once
// The driver's two armed time-outs (A and B), their events, the timed waits
// of the TX and RX threads, and the signals the pack store and error paths
// give to a waiter. Time is the kernel's 64-bit tick count (1 ms a tick).
// The flags are atomic: arming and checking run on the caller's thread, the
// signals on the TX thread.

#include <atomic>
#include <cstdint>

struct DriverTimeout {
  std::uint64_t timeout = 0; // ticks
  std::uint64_t start = 0;   // tick count when armed
  std::atomic<std::uint32_t> expired{0};
  std::atomic<std::uint32_t> armed{0};
  std::atomic<std::uint32_t> error{0}; // B only: a pack error came
};

extern DriverTimeout TimeoutA;
extern DriverTimeout TimeoutB;

// Open: every flag cleared.
void DrvTimeoutsReset();

// ms 0: waits without time-out for RequestEvent (TX) or RxWakeEvent (RX);
// otherwise up to ms for the thread's own timed-wait event.
void DrvTxWait(std::uint32_t ms);
void DrvRxWait(std::uint32_t ms);

void DrvTimeoutStartA(std::uint32_t ticks);
// Also wakes the RX thread.
void DrvTimeoutStartB(std::uint32_t ticks);
// True when armed and more than the time-out has passed since the start:
// marks it expired and releases it (A releases B too).
bool DrvTimeoutCheckA();
bool DrvTimeoutCheckB();
// Disarms and signals the event, under DriverMutex.
void DrvTimeoutReleaseA();
void DrvTimeoutReleaseB();
// Wait without time-out for event A or B.
void DrvTimeoutWaitA();
void DrvTimeoutWaitB();

// A pack completed: releases an armed A.
void DrvPackDoneSignal();
// A part was stored: releases an armed B.
void DrvPackStoreSignal();
// A part failed: sets B's error flag and releases an armed B and an armed A.
void DrvPackErrorSignal();
// Marks a queued pack as timed out and tells its notifier (status -1); a
// pack whose notifier was told becomes idle at once. Packs that are not
// queued keep their state.
void DrvPackTimeout(std::uint8_t pack);
