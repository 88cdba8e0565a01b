/*
 * Starts kernel threads and checks what can be seen of them from outside: their names in Linux,
 * exit codes, suspension, stack size and priority. The small start routines report through a Gate
 * passed as parameter or through file-level variables, and the tests read these after an event or
 * the thread's handle has been signalled. Handles are closed only after the thread has ended, and
 * some tests then use the closed handle on purpose to check that it is refused.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <set>
#include <string>

#include "host/kernel/kernel.h"

namespace {

// Reads the name of each thread of this process from /proc. An entry without a readable comm file,
// such as "." or a thread that has just ended, is skipped; ".." leads to the process's own comm, a
// duplicate the set absorbs. If the directory cannot be opened, the result is empty.
std::set<std::string> ThreadNames() {
  std::set<std::string> names;
  DIR *tasks = opendir("/proc/self/task");
  while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name))
      names.insert(name);
  }
  if (tasks)
    closedir(tasks);
  return names;
}

// Both events are manual reset: one SetEvent on `release` must let two threads go. The Gate lives
// on the test's stack, so the test has to wait for both threads before it returns.
struct Gate {
  HANDLE named = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ~Gate() {
    CloseHandle(named);
    CloseHandle(release);
  }
};

DWORD NameMyself(LPVOID parameter) {
  auto *gate = static_cast<Gate *>(parameter);
  EtsSetThreadDebugName(GetCurrentThread(), "ZModem");
  SetEvent(gate->named);
  WaitForSingleObject(gate->release, INFINITE);
  return 0;
}

DWORD WaitForRelease(LPVOID parameter) {
  WaitForSingleObject(static_cast<Gate *>(parameter)->release, INFINITE);
  return 0;
}

TEST(Threads, DebugNamesBecomeThreadNames) {
  Gate gate;
  HANDLE self = CreateThread(nullptr, 0, NameMyself, &gate, 0, nullptr);
  HANDLE other = CreateThread(nullptr, 8192, WaitForRelease, &gate, 0, nullptr);
  ASSERT_TRUE(self && other);
  ASSERT_TRUE(EtsSetThreadDebugName(other, "Driver: Task TX and more")); // cut to 15
  // The first thread names itself, so its name is certain only after this event. The other was
  // named by the call above. Both are still blocked on `release`, hence listed in /proc.
  WaitForSingleObject(gate.named, INFINITE);
  auto names = ThreadNames();
  EXPECT_TRUE(names.count("ZModem"));
  EXPECT_TRUE(names.count("Driver: Task TX"));
  // Only the Linux name is cut, to "Driver: Task TX"; the kernel's debug name keeps its full
  // length.
  EXPECT_EQ(host::DebugName(other), "Driver: Task TX and more");
  SetEvent(gate.release);
  HANDLE both[] = {self, other};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(self);
  CloseHandle(other);
}

// Its destructor raises the flag, which shows whether a frame was unwound rather than abandoned.
struct Witness {
  std::atomic<bool> *destroyed;
  ~Witness() { *destroyed = true; }
};
std::atomic<bool> witnessDestroyed{false};

DWORD Returns(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}
DWORD Exits(LPVOID) {
  Witness witness{&witnessDestroyed};
  ExitThread(42);
}

TEST(Threads, ExitCodeAndSignalledHandle) {
  struct Case {
    const char *what;
    LPTHREAD_START_ROUTINE routine;
    DWORD code;
  };
  for (Case c : {Case{"return", Returns, 7}, Case{"ExitThread", Exits, 42}}) {
    SCOPED_TRACE(c.what);
    DWORD id = 0;
    // The parameter 7 comes back as the exit code of Returns; Exits ignores it and ends with 42.
    HANDLE thread = CreateThread(nullptr, 0, c.routine, reinterpret_cast<LPVOID>(7), 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, c.code);
    CloseHandle(thread);
  }
  EXPECT_TRUE(witnessDestroyed); // ExitThread unwinds the thread's frames
}

std::atomic<bool> ran{false};
DWORD MarkRan(LPVOID) {
  ran = true;
  return 0;
}

TEST(Threads, SuspendedUntilResumed) {
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_FALSE(ran);
  // ResumeThread returns the suspend count before the call: 1 here, 0 once the thread runs or has
  // ended, and 0xFFFFFFFF for a closed handle.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
  EXPECT_EQ(ResumeThread(thread), 0xFFFFFFFFu);
}

// A plain variable is enough, since the test reads it only after waiting for the thread's end.
std::size_t stackSize = 0;
DWORD MeasureStack(LPVOID) {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &stackSize);
  pthread_attr_destroy(&attributes);
  return 0;
}

TEST(Threads, SmallStacksAreRaised) {
  // Asks for 4096 bytes, and the thread measures the stack it really received.
  HANDLE thread = CreateThread(nullptr, 4096, MeasureStack, nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_GE(stackSize, host::kThreadMinimumStack);
}

TEST(Threads, PrioritiesAreRecorded) {
  // Suspended, so that the priority is set and read back before the thread can run and end.
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_TRUE(SetThreadPriority(thread, 5));
  EXPECT_EQ(GetThreadPriority(thread), 5);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), 6));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), 6);
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_FALSE(SetThreadPriority(thread, 1));
  // A thread without a start routine is refused.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

} // namespace
