#pragma once
// Synchronisation objects with Win32 semantics: events (manual and auto
// reset), mutexes (recursive, owned by a thread), semaphores with a maximum,
// waitable timers (one-shot and periodic), critical sections, and the waits.
// Every timed wait follows the host clock (host/kernel/clock.h).
//
// Waits on several objects are exact: a wait-any consumes only the object that
// satisfies it (the lowest index that is signalled), a wait-all takes all
// objects at once or none. Named objects (the name is also the debug name)
// are shared: creating one that exists opens it and sets ERROR_ALREADY_EXISTS.

#include "host/kernel/handles.h"
#include "host/kernel/win_types.h"

#define MAXIMUM_WAIT_OBJECTS 64u

// Periodic timers: in real time a period that passes while the timer is still
// signalled is merged into it (as on the panel); in manual time every period
// counts, so that a waiter runs once per period however late it is.
using PTIMERAPCROUTINE = void (*)(LPVOID argument, DWORD timerLow, DWORD timerHigh);

struct CRITICAL_SECTION {
  void *impl;            // the host mutex, made by InitializeCriticalSection
  const char *debugName; // for debuggers
  DWORD reserved[4];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;

extern "C" {
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A release by a thread that does not own the mutex fails with ERROR_NOT_OWNER.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// A release that would pass the maximum fails with ERROR_TOO_MANY_POSTS and
// changes nothing.
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// dueTime in 100 ns units: negative = relative to now, otherwise an absolute
// FILETIME (a time already past falls due at once); period in ms, 0 = one-shot.
// Completion routines are not supported (ERROR_NOT_SUPPORTED).
HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name);
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER *dueTime, LONG period,
                      PTIMERAPCROUTINE completion, LPVOID argument, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

// WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED (GetLastError tells why).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL waitAll, DWORD milliseconds);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// A leave by a thread that does not hold the section is ignored.
void LeaveCriticalSection(LPCRITICAL_SECTION section);
}

#define CreateEvent CreateEventA
#define CreateMutex CreateMutexA
#define CreateSemaphore CreateSemaphoreA
#define CreateWaitableTimer CreateWaitableTimerA
