/*
 * Keeps two time-outs, each a start tick with an armed flag and a kernel event. A start arms one;
 * a check that finds the time passed, or a signal from the pack paths, disarms it and sets the
 * event. The waits for A and B have no limit of their own, so they end only through such a release
 * or when the driver stops.
 */
#include "plclink/driver/driver_timeouts.h"

#include "host/kernel/clock.h"
#include "host/kernel/sync.h"
#include "plclink/driver/driver_open.h"
#include "plclink/driver/request_packs.h"

DriverTimeout TimeoutA;
DriverTimeout TimeoutB;

namespace {

// The timed wait uses another event, so a request arriving meanwhile does not cut it short and
// stays signalled for the next untimed wait.
void Wait(HANDLE untimed, HANDLE timed, std::uint32_t ms) {
  if (ms == 0)
    WaitForSingleObject(untimed, INFINITE);
  else
    WaitForSingleObject(timed, ms);
}

void Start(DriverTimeout &t, HANDLE event, std::uint32_t ticks) {
  // Disarmed first, so that a check does not act on half-set times. The callers arm only after the
  // event is reset; the other way round, an early signal could be wiped out and its waiter left
  // hanging.
  t.armed = 0;
  t.timeout = ticks;
  t.start = EtsGetTickCount();
  t.expired = 0;
  if (event)
    ResetEvent(event);
}

bool Check(DriverTimeout &t) {
  if (!t.armed)
    return false;
  // The limit itself still counts as in time: started at 1000 with 50 ticks, it expires at 1051,
  // not at 1050.
  if (EtsGetTickCount() - t.start <= t.timeout)
    return false;
  t.expired = 1;
  return true;
}

void Release(DriverTimeout &t, HANDLE event) {
  DriverLock lock;
  t.armed = 0;
  if (event)
    SetEvent(event);
}

// Disarms and signals only what is armed; exchange makes sure one signal
// goes out however many threads release at once.
void ReleaseIfArmed(DriverTimeout &t, HANDLE event) {
  if (t.armed.exchange(0) && event)
    SetEvent(event);
}

} // namespace

void DrvTimeoutsReset() {
  for (DriverTimeout *t : {&TimeoutA, &TimeoutB}) {
    t->armed = 0;
    t->expired = 0;
    t->error = 0;
    t->timeout = 0;
    t->start = 0;
  }
}

void DrvTxWait(std::uint32_t ms) {
  Wait(RequestEvent, TxWaitEvent, ms);
}

void DrvRxWait(std::uint32_t ms) {
  Wait(RxWakeEvent, RxWaitEvent, ms);
}

void DrvTimeoutStartA(std::uint32_t ticks) {
  Start(TimeoutA, TimeoutEventA, ticks);
  TimeoutA.armed = 1;
}

void DrvTimeoutStartB(std::uint32_t ticks) {
  Start(TimeoutB, TimeoutEventB, ticks);
  TimeoutB.error = 0;
  TimeoutB.armed = 1;
  if (RxWakeEvent)
    SetEvent(RxWakeEvent);
}

bool DrvTimeoutCheckA() {
  if (!Check(TimeoutA))
    return false;
  DrvTimeoutReleaseA();
  DrvTimeoutReleaseB();
  return true;
}

bool DrvTimeoutCheckB() {
  if (!Check(TimeoutB))
    return false;
  DrvTimeoutReleaseB();
  return true;
}

void DrvTimeoutReleaseA() {
  Release(TimeoutA, TimeoutEventA);
}

void DrvTimeoutReleaseB() {
  Release(TimeoutB, TimeoutEventB);
}

void DrvTimeoutWaitA() {
  WaitForSingleObject(TimeoutEventA, INFINITE);
}

void DrvTimeoutWaitB() {
  WaitForSingleObject(TimeoutEventB, INFINITE);
}

void DrvPackDoneSignal() {
  ReleaseIfArmed(TimeoutA, TimeoutEventA);
}

void DrvPackStoreSignal() {
  ReleaseIfArmed(TimeoutB, TimeoutEventB);
}

void DrvPackErrorSignal() {
  // Set before the events, so that a woken waiter already sees the error.
  TimeoutB.error = 1;
  ReleaseIfArmed(TimeoutB, TimeoutEventB);
  ReleaseIfArmed(TimeoutA, TimeoutEventA);
}

void DrvPackTimeout(std::uint8_t number) {
  DriverLock lock;
  PackStatus &status = DriverPacks[number].status;
  // Checked under the lock, so a pack that finished just before its time-out keeps its result. The
  // number is used as an index unchecked and must be valid.
  if (status.state != kPackQueued)
    return;
  status.state = kPackTimedOut;
  if (DrvNotifyDone(number, kResultTimeout))
    status.state = kPackIdle;
}
