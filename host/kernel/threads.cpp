// Kernel threads over POSIX threads.
#include "host/kernel/threads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/kernel/waitable.h"

namespace host {
namespace {

constexpr DWORD kDefaultStack = 1024 * 1024;
constexpr std::size_t kSystemNameLength = 15; // what the host's thread names hold
// Not an entry of the handle table: Resolve and DebugName must test for it before any lookup.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// finished is never cleared, so an ended thread stays signalled for every later wait.
class Thread : public Waitable {
public:
  bool Signalled(DWORD) override { return finished; }

  // All under the kernel lock.
  pid_t tid = 0;
  // Also marks "no code stored yet" for Finish, which then fills in the routine's result.
  DWORD exitCode = STILL_ACTIVE;
  bool finished = false;
  DWORD suspendCount = 0;
  int priority = 0;
  std::condition_variable stateChanged; // tid known, resumed
};

// The thread object of the calling thread, when CreateThread made it.
thread_local std::shared_ptr<Thread> currentThread;
// Priority of threads the kernel did not create (the main thread).
thread_local int foreignPriority = 0;

struct Start {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// Marks the thread ended however it leaves: by returning or by ExitThread.
struct Finish {
  std::shared_ptr<Thread> thread;
  DWORD code = 0;
  // Runs on a normal return and also when pthread_exit unwinds the stack. A code already stored by
  // ExitThread is kept. The lock is taken here, so the thread must not hold it when it ends.
  ~Finish() {
    std::lock_guard<std::mutex> lock(KernelLock());
    if (thread->exitCode == STILL_ACTIVE)
      thread->exitCode = code;
    thread->finished = true;
    thread->Changed();
  }
};

// Owns the Start record from here on. Finish is set up before the routine runs, so either way of
// ending is recorded, and its own pointer keeps the thread object alive after the handles are
// closed.
void *Run(void *argument) {
  std::unique_ptr<Start> start(static_cast<Start *>(argument));
  Finish finish{start->thread};
  currentThread = start->thread;
  {
    std::unique_lock<std::mutex> lock(KernelLock());
    // CreateThread waits for this number, so it is published before the suspend wait; otherwise
    // creating a suspended thread would block its creator. The inner block ends before the routine
    // is called, so that it runs without the kernel lock.
    start->thread->tid = static_cast<pid_t>(syscall(SYS_gettid));
    start->thread->stateChanged.notify_all();
    start->thread->stateChanged.wait(lock, [&] { return start->thread->suspendCount == 0; });
  }
  finish.code = start->routine(start->parameter);
  return nullptr;
}

// The thread a handle names: the calling thread for the pseudo handle (null
// object when the kernel did not create it), or null with ok=false.
std::shared_ptr<Thread> Resolve(HANDLE handle, bool &ok) {
  ok = true;
  if (handle == kCurrentThread)
    return currentThread;
  auto thread = HandleLookupAs<Thread>(handle);
  if (!thread) {
    ok = false;
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return thread;
}

// Sets the system name of a thread; tid 0 is the calling thread.
void SetSystemName(pid_t tid, const std::string &name) {
  // pthread_setname_np rejects a longer name outright instead of cutting it: "SerialReceiveThread"
  // becomes "SerialReceiveTh".
  std::string cut = name.substr(0, kSystemNameLength);
  if (tid == 0 || tid == static_cast<pid_t>(syscall(SYS_gettid))) {
    pthread_setname_np(pthread_self(), cut.c_str());
    return;
  }
  // Another thread is known here only by its tid, not by a pthread_t, so its name goes through the
  // proc file system.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return; // the thread has ended
  ssize_t written = write(fd, cut.data(), cut.size());
  (void)written;
  close(fd);
}

BOOL NameThread(HANDLE handle, LPCSTR name) {
  bool ok;
  auto thread = Resolve(handle, ok);
  if (!ok)
    return FALSE;
  std::string text = name ? name : "";
  pid_t tid = 0;
  if (thread) {
    std::lock_guard<std::mutex> lock(KernelLock());
    thread->debugName = text;
    // The system may have given the tid of an ended thread to a new one, so only the debug name is
    // changed.
    if (thread->finished)
      return TRUE;
    // Copied so that the system name is set without holding the lock. It stays 0 for a thread the
    // kernel did not create, which SetSystemName takes as the caller.
    tid = thread->tid;
  }
  SetSystemName(tid, text);
  return TRUE;
}

} // namespace

// Gives "" for a thread the kernel did not create, which has no object to hold a name.
std::string DebugName(HANDLE handle) {
  std::shared_ptr<Waitable> object;
  if (handle == kCurrentThread)
    object = currentThread;
  else
    object = HandleLookupAs<Waitable>(handle);
  if (!object)
    return "";
  std::lock_guard<std::mutex> lock(KernelLock());
  return object->debugName;
}

} // namespace host

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD stackSize, LPTHREAD_START_ROUTINE start,
                               LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<host::Thread>();
  thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  // 0 gives 1 MiB, and a request for 4096 bytes is raised to 512 KiB.
  DWORD stack =
      stackSize == 0 ? host::kDefaultStack : std::max(stackSize, host::kThreadMinimumStack);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nothing joins these threads; their end is seen through the thread object.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, stack);
  auto *begin = new host::Start{thread, start, parameter};
  pthread_t id;
  int error = pthread_create(&id, &attributes, host::Run, begin);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    // Run takes ownership only if the thread started, so a failed start leaves the record to be
    // freed here.
    delete begin;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(host::KernelLock());
    // Makes sure the tid is known before anyone has the handle; NameThread would otherwise take a
    // tid of 0 for the calling thread.
    thread->stateChanged.wait(lock, [&] { return thread->tid != 0; });
    if (threadId)
      *threadId = static_cast<DWORD>(thread->tid);
  }
  return host::HandleInsert(thread);
}

extern "C" void ExitThread(DWORD exitCode) {
  if (host::currentThread) {
    std::lock_guard<std::mutex> lock(host::KernelLock());
    host::currentThread->exitCode = exitCode;
  }
  // The lock is released by now, as it must be: the unwinding runs ~Finish, which takes it again.
  // A thread without an object just ends.
  pthread_exit(nullptr);
}

extern "C" DWORD ResumeThread(HANDLE handle) {
  bool ok;
  auto thread = host::Resolve(handle, ok);
  if (!ok)
    return 0xFFFFFFFFu;
  if (!thread)
    return 0;
  std::lock_guard<std::mutex> lock(host::KernelLock());
  DWORD previous = thread->suspendCount;
  // A count of 0 stays 0, so resuming a running thread changes nothing and returns 0.
  if (previous > 0 && --thread->suspendCount == 0)
    thread->stateChanged.notify_all();
  return previous;
}

extern "C" HANDLE GetCurrentThread(void) {
  return host::kCurrentThread;
}

extern "C" DWORD GetCurrentThreadId(void) {
  // Asked of the system once per thread and then kept; mutex ownership compares this value.
  static thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

extern "C" BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  bool ok;
  auto thread = host::Resolve(handle, ok);
  if (!ok || !exitCode)
    return FALSE;
  std::lock_guard<std::mutex> lock(host::KernelLock());
  *exitCode = thread ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

extern "C" BOOL SetThreadPriority(HANDLE handle, int priority) {
  bool ok;
  auto thread = host::Resolve(handle, ok);
  if (!ok)
    return FALSE;
  // Such a thread can only be the caller, so a thread-local value is enough and needs no lock.
  if (!thread) {
    host::foreignPriority = priority;
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(host::KernelLock());
  thread->priority = priority;
  return TRUE;
}

extern "C" int GetThreadPriority(HANDLE handle) {
  bool ok;
  auto thread = host::Resolve(handle, ok);
  if (!ok)
    return 0x7FFFFFFF; // THREAD_PRIORITY_ERROR_RETURN
  if (!thread)
    return host::foreignPriority;
  std::lock_guard<std::mutex> lock(host::KernelLock());
  return thread->priority;
}

extern "C" BOOL EtsSetThreadDebugName(HANDLE thread, LPCSTR name) {
  return host::NameThread(thread, name);
}

extern "C" BOOL EtsSetDebugName(HANDLE handle, LPCSTR name) {
  // Threads take the other path because their system name must change too.
  if (handle == host::kCurrentThread || host::HandleLookupAs<host::Thread>(handle))
    return host::NameThread(handle, name);
  auto object = host::HandleLookup(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // An object that is not waitable stores no name, yet the call still returns TRUE.
  if (auto waitable = std::dynamic_pointer_cast<host::Waitable>(object)) {
    std::lock_guard<std::mutex> lock(host::KernelLock());
    waitable->debugName = name ? name : "";
  }
  return TRUE;
}
