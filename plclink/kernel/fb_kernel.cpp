/*
 * Forwards each service to one or two calls of the host kernel and drops their results, except for
 * mutex creation and tick registration.
 */
#include "plclink/kernel/fb_kernel.h"

#include "host/kernel/kernel.h"

void FbKernelInterruptsOff() {
  EtsSetInterruptFlag(0);
}
void FbKernelInterruptsOn() {
  EtsSetInterruptFlag(1);
}

void *FbKernelMutexCreate(const char *name) {
  // FALSE leaves the new mutex unowned, so its creator must wait for it like any other thread.
  return CreateMutex(nullptr, FALSE, name);
}
void FbKernelMutexWait(void *mutex) {
  WaitForSingleObject(mutex, INFINITE);
}
void FbKernelMutexRelease(void *mutex) {
  ReleaseMutex(mutex);
}
void FbKernelMutexClose(void *mutex) {
  CloseHandle(mutex);
}

void FbKernelTimerSetup() {
  EtsSetTimerPeriod(1);
  EtsSetTimeSlice(2);
}

bool FbKernelTickRegister(FbTickFunction callback) {
  return EtsRegisterCallback(ETS_CB_TICK, callback, 0, 1) == 1;
}

void FbKernelTickUnregister(FbTickFunction callback) {
  EtsRegisterCallback(ETS_CB_TICK, callback, 0, 0);
}
