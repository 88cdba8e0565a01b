#pragma once
// Kernel threads. A thread handle is a kernel object of the handle table: it
// is signalled when the thread has ended, and closing it does not stop the
// thread. Debug names become the thread's system name (cut to 15 characters),
// so they show in /proc/<pid>/task/*/comm and in debuggers. Priorities are
// recorded only; the host's scheduler runs every thread alike.

#include <string>

#include "host/kernel/handles.h"
#include "host/kernel/win_types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

namespace host {

// Stacks smaller than this are raised to it (the panel's threads ask for a few
// KiB, which the host's C library and sanitizers cannot live with).
constexpr DWORD kThreadMinimumStack = 512 * 1024;

// The debug name of a thread or other kernel object ("" when none was given).
std::string DebugName(HANDLE handle);

} // namespace host

extern "C" {
// stackSize 0 takes the default; flags may hold CREATE_SUSPENDED.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
// Ends the calling thread; destructors of its stack frames run.
[[noreturn]] void ExitThread(DWORD exitCode);
// Starts a thread created with CREATE_SUSPENDED. Returns the previous suspend
// count, or 0xFFFFFFFF for a bad handle.
DWORD ResumeThread(HANDLE thread);
// A pseudo handle that stands for the calling thread in the thread calls.
HANDLE GetCurrentThread(void);
DWORD GetCurrentThreadId(void);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Debug names: for threads also the system thread name.
BOOL EtsSetThreadDebugName(HANDLE thread, LPCSTR name);
BOOL EtsSetDebugName(HANDLE object, LPCSTR name);
}
