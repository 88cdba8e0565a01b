#pragma once
// The kernel services the block framework uses, gathered in one place: the
// interrupt flag, the mutex of the critical section and the timer tick.

using FbTickFunction = int (*)();

void FbKernelInterruptsOff();
void FbKernelInterruptsOn();

void *FbKernelMutexCreate(const char *name);
void FbKernelMutexWait(void *mutex);
void FbKernelMutexRelease(void *mutex);
void FbKernelMutexClose(void *mutex);

// One tick per millisecond and a time slice of two ticks.
void FbKernelTimerSetup();
bool FbKernelTickRegister(FbTickFunction callback);
// Returns once a call of the callback in flight has ended.
void FbKernelTickUnregister(FbTickFunction callback);
